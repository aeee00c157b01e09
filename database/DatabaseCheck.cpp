/*
 * Runs SQLite's quick check of one database file in a background thread and reports the verdict by
 * signal. startCheck() stores the path and starts the thread; run() opens a read-only connection,
 * collects the answer and emits checked(). The atomic m_stop is shared by both threads: the
 * destructor sets it, and SQLite polls it through progressHandler() while the query runs.
 */
#include "DatabaseCheck.h"

#include "DatabaseLog.h"
#include "SqliteInterface.h"

#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>

#include <sqlite3.h>

namespace {

// Virtual machine steps between two looks at the stop request.
constexpr int progressSteps = 1000;

} // namespace

DatabaseCheck::DatabaseCheck()
    : QThread(nullptr)
    , m_connectionName(QStringLiteral("DatabaseCheck-%1").arg(quintptr(this), 0, 16))
{
}

DatabaseCheck::~DatabaseCheck()
{
    // The order matters: without the request first, wait() would last until the whole check is
    // through.
    m_stop.store(true);
    wait();
}

bool DatabaseCheck::startCheck(const QString& dbFile)
{
    if (isRunning())
        return false;
    m_dbFile = dbFile;
    m_stop.store(false);
    start(QThread::LowPriority);
    return true;
}

void DatabaseCheck::run()
{
    QElapsedTimer timer;
    timer.start();
    bool damaged = false;
    QString detail;
    {
        // Opened here and not in the constructor because a Qt SQL connection belongs to the thread
        // that creates it. The enclosing block destroys db and query before removeDatabase(),
        // which needs the connection to be out of use.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connectionName);
        db.setDatabaseName(m_dbFile);
        // A database another process holds locked is not checked now: the writes wait for
        // the verdict.
        db.setConnectOptions(
            QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=%1").arg(SqliteInterface::kLockWaitMs));
        if (db.open()) {
            const QVariant handle = db.driver()->handle();
            if (handle.isValid() && qstrcmp(handle.typeName(), "sqlite3*") == 0) {
                if (sqlite3* connection = *static_cast<sqlite3* const*>(handle.constData()))
                    sqlite3_progress_handler(connection, progressSteps, &DatabaseCheck::progressHandler, this);
            }
            QSqlQuery query(db);
            if (query.exec(QStringLiteral("pragma quick_check;"))) {
                // One row "ok", or one row for each fault found.
                QStringList rows;
                while (query.next())
                    rows.append(query.value(0).toString());
                damaged = rows != QStringList{ QStringLiteral("ok") };
                detail = rows.mid(0, 3).join(QStringLiteral("; "));
            } else {
                // Only errors that isDamagedDatabaseError() recognises count as damage; after
                // another failure the verdict stays false and the error text becomes the detail.
                damaged = SqliteInterface::isDamagedDatabaseError(query.lastError());
                detail = query.lastError().text();
            }
            query.finish();
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(m_connectionName);
    if (m_stop.load())
        return;
    if (damaged)
        qCCritical(lcDb).noquote() << "DatabaseCheck: quick check found the database damaged," << detail;
    else
        qCInfo(lcDb).noquote() << "DatabaseCheck: quick check"
                               << (detail.isEmpty() ? QStringLiteral("not run") : detail) << "in" << timer.elapsed()
                               << "ms";
    emit checked(damaged, detail);
}

int DatabaseCheck::progressHandler(void* check)
{
    // A non-zero return makes SQLite abort the running query.
    return static_cast<DatabaseCheck*>(check)->m_stop.load() ? 1 : 0;
}
