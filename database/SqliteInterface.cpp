/*
 * Keeps the application's SQLite database: opens it over one shared connection, brings its scheme
 * up to date and records events, grinds, counters and recipes. Routine writes become SQL text in a
 * buffered writer and reach the file at a later flush, while counter resets, new recipes and reads
 * go to it directly. Direct access runs inside a scope object; the interface counts the open
 * scopes, and the last one closes the connection. create() sets up the writer, so it comes before
 * any record, then migrates the file and schedules the quick check that precedes the first flush.
 * A damaged file is set aside for a new one, an unreachable one is kept and retried.
 */
#include "SqliteInterface.h"

#include "BufferedQueryWriter.h"
#include "DatabaseCheck.h"
#include "DatabaseLog.h"
#include "DatabaseSalvage.h"
#include "NotificationCenter.h"
#include "SqlQueryWorker.h"
#include "RootPath.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QTimer>

namespace {

// Every scope finds the same connection under this name, which is what lets nested scopes share
// one open file and one transaction. Qt allows a connection to be used only in the thread that
// created it.
const QString kConnectionName = QStringLiteral("SqliteDatabase");
// Zero-padded with the largest unit first, so comparing the stored texts also compares the times.
const QString kDateTimeFormat = QStringLiteral("yyyy-MM-dd hh:mm:ss");

// The dot takes exactly one character between the two words, so a script has to write "begin
// transaction" with a single blank, tab or line break there. A bare "begin" does not match.
bool isTransactionStart(const QString& statement)
{
    static const QRegularExpression re(QStringLiteral("^\\s*begin.transaction"),
                                       QRegularExpression::CaseInsensitiveOption);
    return re.match(statement).hasMatch();
}

// Only the start of the statement is compared, so "commit transaction" counts as well as "commit".
bool isCommit(const QString& statement)
{
    static const QRegularExpression re(QStringLiteral("^\\s*commit"), QRegularExpression::CaseInsensitiveOption);
    return re.match(statement).hasMatch();
}

QString currentDateTime()
{
    return QDateTime::currentDateTime().toString(kDateTimeFormat);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Scoped connection

SqliteInterface::SqliteDatabase::SqliteDatabase(SqliteInterface* pOwner, Access access)
    : m_pOwner(pOwner)
{
    // The false argument fetches the existing connection without opening it; opening is left to
    // the code below, which can then report a failure.
    if (QSqlDatabase::contains(kConnectionName)) {
        m_db = QSqlDatabase::database(kConnectionName, false);
    } else {
        m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), kConnectionName);
        // A lock held by another process is given up on soon: the GUI thread must not stall.
        m_db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(kLockWaitMs));
    }

    // A nested scope joins the open connection at once, without the wait below. With an outer
    // scope at depth 1 the inner one makes it 2, and its end brings it back to 1, so the
    // connection stays open for the outer one.
    if (m_pOwner->m_scopeDepth > 0 && m_db.isOpen()) {
        ++m_pOwner->m_scopeDepth;
        return;
    }

    m_db.setDatabaseName(m_pOwner->dbFile());
    // Reads go on beside the quick check; a commit would wait for its read lock.
    const auto blocked = [this, access] { return m_pOwner->isBusy() || (access == Write && m_pOwner->m_checkPending); };
    if (blocked()) {
        qCDebug(lcDb) << "SqliteDatabase(): connection blocked, waiting to continue";
        // The event loop has to run here: processDatabaseChecked() clears m_checkPending from a
        // slot, and without events a writer would wait for it forever. It also means that other
        // slots, and their database work, can run in the middle of this constructor.
        while (blocked()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            QThread::msleep(static_cast<unsigned long>(m_pOwner->m_busyPollMs));
        }
        qCDebug(lcDb) << "SqliteDatabase(): continue from blocked connection";
        // Work done while waiting may have left the connection open under another scope.
        if (m_pOwner->m_scopeDepth > 0 && m_db.isOpen()) {
            ++m_pOwner->m_scopeDepth;
            return;
        }
        m_db.setDatabaseName(m_pOwner->dbFile());
    }
    // Without an open database the scope gives up its owner, so the destructor leaves the depth
    // alone, and holds a handle by a name this code never adds. Callers either ask isOpen() or let
    // their first query or transaction fail.
    if (!m_db.isOpen() && !m_db.open()) {
        qCCritical(lcDb).noquote() << "SqliteDatabase(): cannot open database, error" << m_db.lastError().text();
        m_db = QSqlDatabase::database(QStringLiteral("dummy"), false);
        m_pOwner = nullptr;
        return;
    }
    ++m_pOwner->m_scopeDepth;
}

// Closing with the last scope is what lets the file be renamed between uses. Queries declared
// after a scope are destroyed before it, so they are gone when the connection closes; keep that
// order of declaration.
SqliteInterface::SqliteDatabase::~SqliteDatabase()
{
    if (!m_pOwner)
        return;
    if (--m_pOwner->m_scopeDepth == 0)
        m_db.close();
}

// ---------------------------------------------------------------------------------------------

SqliteInterface::SqliteInterface(QObject* parent)
    : QObject(parent)
    , m_firstFlushMs(BufferedQueryWriter::kDefaultFirstFlushMs)
    , m_pCheck(std::make_unique<DatabaseCheck>())
    , m_pWriter(std::make_unique<BufferedQueryWriter>())
{
    initResources();
    // SQLite creates a missing database file but not a missing directory.
    Runel::ensureExistingDirectory(dbFile());
    connect(m_pCheck.get(), &DatabaseCheck::checked, this, &SqliteInterface::processDatabaseChecked);
    // Single shot, so one failed attempt leads to one retry: noteUnavailable() or retryDatabase()
    // has to start the timer again for the next.
    m_retryTimer.setSingleShot(true);
    m_retryTimer.setInterval(kDefaultRetryMs);
    connect(&m_retryTimer, &QTimer::timeout, this, &SqliteInterface::retryDatabase);
    createQueryWorker();
}

SqliteInterface::~SqliteInterface()
{
    // The centre may outlive this object (a restart of the interface): it logs nothing here then.
    if (m_pNotificationCenter)
        m_pNotificationCenter->setSqliteInterface(nullptr);
}

// The macro registers the resource by hand, as is needed when it is linked in from a static
// library. It has to be used outside any namespace.
void SqliteInterface::initResources()
{
    Q_INIT_RESOURCE(DatabaseUpgrades);
}

// Both values are only stored here and are read by create(), so set them before calling it.
void SqliteInterface::setFlushTiming(int nFirstFlushMs, int nFlushPeriodSecs)
{
    m_firstFlushMs = nFirstFlushMs;
    m_flushPeriodSecs = nFlushPeriodSecs;
}

void SqliteInterface::setBusyCheck(std::function<bool()> busyCheck)
{
    m_busyCheck = std::move(busyCheck);
}

void SqliteInterface::create(NotificationCenter* pNotificationCenter, std::function<bool()> isStartOfWeekSun)
{
    m_pNotificationCenter = pNotificationCenter;
    m_isStartOfWeekSun = std::move(isStartOfWeekSun);
    // The centre writes its raises and removals to the audit log from now on.
    if (m_pNotificationCenter)
        m_pNotificationCenter->setSqliteInterface(this);

    // The writer has to exist before the first addEvent() below, and its failure signals are
    // connected before that record too, so a buffer that fails on it is already reported.
    m_pWriter->create(Runel::rootedPath(QStringLiteral("/log/SqlBuffer.sql")), this, m_flushPeriodSecs, -1);
    // A failing buffer, records only in memory and records dropped for good are told to the user.
    connect(m_pWriter.get(), &BufferedQueryWriter::bufferFailed, this,
            [this] { raise(ZyrSqliteTypes::SqliteNotificationType_DB_UPDATE_FAILED); });
    connect(m_pWriter.get(), &BufferedQueryWriter::recordsLost, this,
            [this] { raise(ZyrSqliteTypes::SqliteNotificationType_DB_UPDATE_FAILED); });
    Runel::ensureExistingDirectory(m_pWriter->bufferFile());

    // This goes to the buffer, not the database, so the restart is recorded even when the
    // migration in the next step finds the file unusable.
    addEvent(ZyrSqliteTypes::SqliteEventType_SYSTEM_RESTART);
    // The result is not needed for start-up: if the file cannot be used now, the retry timer is
    // already running and records collect in the buffer.
    initDatabase();
    updateRecipeMap();
    // Every page is read once, off the way to the first screen, and the first flush follows the
    // verdict: a damaged database is made anew before it takes the records.
    QTimer::singleShot(m_firstFlushMs, Qt::CoarseTimer, this, [this] {
        // Remembers which file the check is about to read. If the check starts at generation 3 and
        // the file is replaced meanwhile, the count is 4 when the verdict comes, and a "damaged"
        // is not applied to the new file.
        m_checkGeneration = m_dbGeneration;
        // If no check could be started no verdict will follow, so the first flush is done right
        // here; otherwise processDatabaseChecked() does it.
        m_checkPending = m_pCheck->startCheck(dbFile());
        if (!m_checkPending)
            m_pWriter->processTimeoutFlush();
    });
}

void SqliteInterface::processDatabaseChecked(bool damaged)
{
    // Has to come first: replacing the database opens a write scope, and that would wait for this
    // very flag. The flush at the end follows for a sound and a damaged database alike.
    m_checkPending = false;
    // A database made anew since the check began is not the one it read.
    if (damaged && m_checkGeneration == m_dbGeneration)
        replaceDamagedDatabase();
    m_pWriter->processTimeoutFlush();
}

QString SqliteInterface::dbFile() const
{
    return Runel::rootedPath(QStringLiteral("/db_storage/ZyrSqlite.db"));
}

void SqliteInterface::raise(ZyrSqliteTypes::SqliteNotificationType type)
{
    // These report lasting database conditions: listed once until they are removed.
    if (m_pNotificationCenter)
        m_pNotificationCenter->updateCondition(true, type);
}

void SqliteInterface::remove(ZyrSqliteTypes::SqliteNotificationType type)
{
    if (m_pNotificationCenter)
        m_pNotificationCenter->removeNotification(type);
}

// ---------------------------------------------------------------------------------------------
// Script runner

QStringList SqliteInterface::splitSqlScript(const QString& strScript, QVector<int>* pEnds)
{
    // Statements are gathered character by character in current. pEnds, if given, runs parallel to
    // the result: the offset just after each statement's semicolon, or -1 for a last one without
    // it. From "a;;b" come the statements "a" and "b" with the ends 2 and -1, as the empty one
    // between them is dropped.
    QStringList statements;
    QString current;
    const int n = strScript.size();
    int i = 0;
    while (i < n) {
        const QChar c = strScript.at(i);
        if (c == QLatin1Char('\'') || c == QLatin1Char('"') || c == QLatin1Char('`')) {
            // quoted text up to the next same quote that is not doubled, copied untouched
            current += c;
            ++i;
            while (i < n) {
                const QChar q = strScript.at(i);
                current += q;
                ++i;
                if (q == c) {
                    // A doubled quote stands for one quote inside the text. In 'it''s; ok' the two
                    // in the middle are copied together and the text goes on, so the semicolon
                    // after them does not split. An unclosed quote runs to the end of the script.
                    if (i < n && strScript.at(i) == c) {
                        current += c;
                        ++i;
                        continue;
                    }
                    break;
                }
            }
            continue;
        }
        if (c == QLatin1Char('/') && i + 1 < n && strScript.at(i + 1) == QLatin1Char('*')) {
            const int end = strScript.indexOf(QStringLiteral("*/"), i + 2);
            i = end < 0 ? n : end + 2;
            current += QLatin1Char(' ');
            continue;
        }
        // Only "--" at the very start of a line is taken as a comment here; further along a line
        // it is copied like other text.
        if (c == QLatin1Char('-') && i + 1 < n && strScript.at(i + 1) == QLatin1Char('-')
            && (i == 0 || strScript.at(i - 1) == QLatin1Char('\n'))) {
            // Skips the line break too, so the next character is again seen as the start of a line
            // and several comment lines in a row are all recognised.
            const int end = strScript.indexOf(QLatin1Char('\n'), i + 2);
            i = end < 0 ? n : end + 1;
            current += QLatin1Char(' ');
            continue;
        }
        if (c == QLatin1Char('\t') || c == QLatin1Char('\n') || c == QLatin1Char('\r')) {
            current += QLatin1Char(' ');
            ++i;
            continue;
        }
        if (c == QLatin1Char(';')) {
            const QString statement = current.trimmed();
            // Stepping past the semicolon first makes the stored end the offset where the next
            // statement begins.
            ++i;
            if (!statement.isEmpty()) {
                statements.append(statement);
                if (pEnds)
                    pEnds->append(i);
            }
            current.clear();
            continue;
        }
        current += c;
        ++i;
    }
    const QString statement = current.trimmed();
    if (!statement.isEmpty()) {
        statements.append(statement);
        if (pEnds)
            pEnds->append(-1);
    }
    return statements;
}

// The mask reduces an extended result code to its primary one: 267 & 0xff is 11, so every kind of
// corruption is caught. An error without a numeric code, such as one raised by Qt itself, does not
// count as damage.
bool SqliteInterface::isDamagedDatabaseError(const QSqlError& error)
{
    bool ok = false;
    const int code = error.nativeErrorCode().toInt(&ok) & 0xff;
    return ok && (code == 11 || code == 26); // SQLITE_CORRUPT, SQLITE_NOTADB
}

// True when the statement was refused and not the file or connection, for example 787 & 0xff = 19
// for a broken foreign key. A busy, locked, full or unreadable database gives false, which
// migrateDatabaseScheme() takes as a condition that may pass.
bool SqliteInterface::isStatementLevelError(const QSqlError& error)
{
    bool ok = false;
    const int code = error.nativeErrorCode().toInt(&ok) & 0xff;
    if (!ok)
        return false;
    switch (code) {
    case 1:  // SQLITE_ERROR
    case 18: // SQLITE_TOOBIG
    case 19: // SQLITE_CONSTRAINT
    case 20: // SQLITE_MISMATCH
    case 25: // SQLITE_RANGE
        return true;
    default:
        return false;
    }
}

SqliteInterface::ExecResult SqliteInterface::executeSqlStatements(const QStringList& statements, ScriptMode mode)
{
    ExecResult result;
    // Nothing to do counts as done, and the database is not opened for it.
    if (statements.isEmpty()) {
        result.committed = true;
        return result;
    }
    SqliteDatabase scope(this);
    QSqlDatabase& db = scope.database();
    if (!scope.isOpen()) {
        result.failed = statements.size();
        return result;
    }
    QSqlQuery query(db);
    bool inTransaction = false;
    bool implicitTransaction = false;
    // A script that does not begin its own transaction gets one around it, ended by the commit
    // after the loop. Only in ContinueAfterFailure does the script run even if that transaction
    // cannot start; its statements then commit one by one.
    if (!isTransactionStart(statements.first())) {
        inTransaction = db.transaction();
        implicitTransaction = true;
        if (!inTransaction && mode != ContinueAfterFailure) {
            qCWarning(lcDb).noquote() << "executeSqlString() cannot begin transaction," << db.lastError().text();
            result.failed = statements.size();
            return result;
        }
    }
    // A refused commit (full disk, a deferred constraint) leaves nothing of the transaction.
    const auto commitFailed = [&] {
        // The error is read before the rollback, whose own outcome would replace it.
        qCWarning(lcDb).noquote() << "executeSqlString() commit failed," << db.lastError().text();
        db.rollback();
        result.committed = false;
        // When going on, a refused commit counts as one more failure; otherwise nothing of the
        // script is taken as applied, so all statements count as failed.
        if (mode == ContinueAfterFailure)
            ++result.failed;
        else
            result.failed = statements.size();
    };
    result.committed = true;
    for (int i = 0; i < statements.size(); ++i) {
        const QString& statement = statements.at(i);
        if (isTransactionStart(statement)) {
            // Inside the implicit transaction already: the script's block joins it.
            if (!inTransaction)
                inTransaction = db.transaction();
            continue;
        }
        // A commit with no transaction open is passed over, since SQLite would report it as an
        // error. That happens when an earlier failure has already rolled the block back.
        if (isCommit(statement)) {
            const bool wasInTransaction = inTransaction;
            inTransaction = false;
            if (wasInTransaction && !db.commit()) {
                commitFailed();
                if (mode != ContinueAfterFailure)
                    return result;
            }
            continue;
        }
        if (query.exec(statement)) {
            // Resets the statement, so that a select in the script does not keep its read open
            // into the commit.
            query.finish();
            continue;
        }
        ++result.failed;
        // Copied before finish(), which may clear it.
        const QSqlError error = query.lastError();
        query.finish();
        qCDebug(lcDb).noquote() << "executeSqlString() failed," << error.text();
        // Takes back the earlier statements of the same transaction as well. A mode that goes on
        // then runs the next statements without a transaction, each one committed on its own,
        // until the script begins another.
        if (inTransaction)
            db.rollback();
        inTransaction = false;
        if (mode == StopAtFirstFailure) {
            result.committed = false;
            return result;
        }
    }
    if (implicitTransaction && inTransaction && !db.commit())
        commitFailed();
    return result;
}

// A script of nothing but comments succeeds without opening the database. ContinueAfterFailure
// need not look at committed, because a refused commit already raises the failure count there.
bool SqliteInterface::executeSqlString(const QString& strScript, ScriptMode mode)
{
    qCInfo(lcDb) << "executeSqlString()";
    const QStringList statements = splitSqlScript(strScript);
    if (statements.isEmpty())
        return true;
    const ExecResult result = executeSqlStatements(statements, mode);
    return result.failed == 0 && (mode == ContinueAfterFailure || result.committed);
}

bool SqliteInterface::executeSqlFile(const QString& strPath, ScriptMode mode)
{
    qCInfo(lcDb).noquote() << "executeSqlFile(): run SQL file" << strPath;
    QFile file(strPath);
    if (!file.open(QIODevice::ReadOnly)) {
        qCCritical(lcDb).noquote() << "executeSqlFile(): error opening SQL file " + strPath;
        return false;
    }
    QByteArray content = file.readAll();
    file.close();
    // The script ends at the first zero byte, whatever follows it in the file.
    const int nul = content.indexOf('\0');
    if (nul >= 0)
        content.truncate(nul);
    return executeSqlString(QString::fromUtf8(content), mode);
}

// ---------------------------------------------------------------------------------------------
// Migration

bool SqliteInterface::initDatabase()
{
    // The result speaks for the scheme alone. The index is tried even after a failed migration,
    // but not on a file that cannot be used now, as that would only fail again.
    const bool ok = migrateDatabaseScheme();
    if (!m_databaseUnavailable)
        ensureGrindsTimestampIndex();
    return ok;
}

// Sorts the file by its first bytes without SQLite, so no lock is needed. A missing or empty file
// counts as Sqlite, because opening it gives a new database. A file of 5 bytes read without error
// is NotSqlite and will be set aside, whereas a read error makes it Unreadable and it is kept.
SqliteInterface::FileLook SqliteInterface::lookAtDatabaseFile() const
{
    QFile file(dbFile());
    if (!file.exists() || file.size() == 0)
        return FileLook::Sqlite;
    if (!file.open(QIODevice::ReadOnly))
        return FileLook::Unreadable;
    const QByteArray header = file.read(16);
    if (header.size() < 16 && file.error() != QFileDevice::NoError)
        return FileLook::Unreadable;
    // The length is given because the signature includes its closing zero byte: 15 characters and
    // the zero make 16.
    return header == QByteArray("SQLite format 3\0", 16) ? FileLook::Sqlite : FileLook::NotSqlite;
}

// Logs and raises only on the change from usable to unusable, so repeated retries do not repeat
// the message. The timer is started each time, and migrateDatabaseScheme() clears the flag once
// the file answers again.
void SqliteInterface::noteUnavailable(const QString& why)
{
    if (!m_databaseUnavailable) {
        qCCritical(lcDb).noquote() << "SqliteInterface: database cannot be used now," << why
                                   << "- kept as it is, records stay in the buffer, tried again later";
        raise(ZyrSqliteTypes::SqliteNotificationType_DB_UPDATE_FAILED);
    }
    m_databaseUnavailable = true;
    m_retryTimer.start();
}

void SqliteInterface::retryDatabase()
{
    if (databaseReady())
        m_pWriter->processTimeoutFlush();
    else if (m_databaseUnavailable)
        m_retryTimer.start(); // the quick check still reads it
}

// Does more than ask: after an earlier failure it runs the whole initialisation again, and then
// reloads the recipe map, which could not be filled while the file was out of reach. A failed
// attempt has restarted the retry timer through noteUnavailable().
bool SqliteInterface::databaseReady()
{
    if (m_checkPending)
        return false;
    if (m_databaseUnavailable) {
        initDatabase();
        if (m_databaseUnavailable)
            return false;
        qCInfo(lcDb) << "SqliteInterface: database can be used again";
        updateRecipeMap();
    }
    return true;
}

// Returns the new path, or an empty string if nothing was moved. Once m_madeAnew is set no further
// file is moved, so damage that keeps coming back does not pile up copies or empty the database
// again and again.
QString SqliteInterface::moveDatabaseAside(const QString& reason)
{
    if (m_madeAnew) {
        if (!m_madeAnewDamageReported) {
            qCCritical(lcDb).noquote() << "SqliteInterface: " + reason
                    + " again in the database made anew, kept as it is: the records stay in the buffer";
            raise(ZyrSqliteTypes::SqliteNotificationType_DB_CREATE_NEW_SCHEME_FAILED);
            m_madeAnewDamageReported = true;
        }
        return QString();
    }
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-hhmmss"));
    QString suffix = QStringLiteral(".broken-") + stamp;
    // Two moves within the same second would share a stamp, so a number is added until the name is
    // free: first the plain suffix, then "-1", "-2" and so on.
    for (int n = 1; QFileInfo::exists(dbFile() + suffix); ++n)
        suffix = QStringLiteral(".broken-%1-%2").arg(stamp).arg(n);
    // A journal of the broken file must never be applied to the new one.
    for (const char* extra : { "-journal", "-wal", "-shm" }) {
        // SQLite looks for these files under the database's name plus the ending. Putting the
        // suffix before the ending keeps them paired with the moved file, so its unfinished
        // transaction can still be recovered when it is opened.
        const QString path = dbFile() + QLatin1String(extra);
        if (QFileInfo::exists(path))
            QFile::rename(path, dbFile() + suffix + QLatin1String(extra));
    }
    const bool moved = QFile::rename(dbFile(), dbFile() + suffix);
    // Only a move that worked counts as a new generation, which makes the verdict of a check on
    // the old file void.
    if (moved) {
        ++m_dbGeneration;
        m_madeAnew = true;
    }
    qCCritical(lcDb).noquote() << "SqliteInterface: " + reason
            + (moved ? ", moved aside to" : ", cannot move it aside to")
                               << dbFile() + suffix;
    return moved ? dbFile() + suffix : QString();
}

// Returns true if the scheme was current, was upgraded or was created by the master script. A
// missing version, one that is too new and a failed upgrade all end in that script; only a broken
// file is moved aside first.
bool SqliteInterface::migrateDatabaseScheme()
{
    // Only SQLite's verdict that the content is damaged sets a file aside. A file that cannot
    // be opened, read or locked now is kept and tried again: a new scheme on it would fail, or
    // stand in for a sound database.
    const FileLook look = lookAtDatabaseFile();
    if (look == FileLook::Unreadable) {
        noteUnavailable(QStringLiteral("cannot read ") + dbFile());
        return false;
    }
    bool broken = look == FileLook::NotSqlite;
    int version = -1;
    bool haveVersion = false;
    if (!broken) {
        // Lives in this block so that the connection is closed before the file may be renamed
        // further down.
        SqliteDatabase scope(this);
        if (!scope.isOpen()) {
            noteUnavailable(QStringLiteral("cannot open ") + dbFile());
            return false;
        }
        QSqlQuery query(scope.database());
        if (!query.exec(QStringLiteral("select value from settings where key='Version';"))) {
            const QSqlError error = query.lastError();
            qCWarning(lcDb).noquote() << "migrateDatabaseScheme(): query version failed" << error.text();
            broken = isDamagedDatabaseError(error);
            // No table settings (a new, empty file) is what a new scheme is for.
            if (!broken && !isStatementLevelError(error)) {
                noteUnavailable(error.text());
                return false;
            }
        } else {
            qCInfo(lcDb) << "migrateDatabaseScheme(): find table settings ... query it";
            // A table without the row leaves haveVersion false and leads to the master script,
            // just as a missing table does.
            if (!query.next()) {
                qCWarning(lcDb) << "migrateDatabaseScheme(): no version record in table settings";
            } else {
                version = query.value(0).toInt();
                haveVersion = true;
            }
        }
    }

    // The file could be read, whatever its content, so the unavailable state ends here.
    // initDatabase() and databaseReady() look at the flag after this method to tell a failed
    // script from a file out of reach.
    if (m_databaseUnavailable) {
        m_databaseUnavailable = false;
        m_retryTimer.stop();
    }
    if (haveVersion) {
        qCInfo(lcDb) << "migrateDatabaseScheme(): identify database version" << version;
        if (version > kSchemaVersion) {
            qCCritical(lcDb) << "migrateDatabaseScheme(): database version too big";
        } else if (version == kSchemaVersion) {
            qCInfo(lcDb) << "migrateDatabaseScheme(): no update required";
            return true;
        } else {
            qCWarning(lcDb).noquote() << "migrateDatabaseScheme(): database update required to version "
                    + QString::number(kSchemaVersion);
            // A negative stored version is treated as 0, so the upgrades begin with script 1.
            if (doDatabaseUpdate(version < 0 ? 0 : version))
                return true;
        }
    }

    const QString aside = broken ? moveDatabaseAside(QStringLiteral("database file is not a database")) : QString();

    qCWarning(lcDb) << "migrateDatabaseScheme(): create new database content from strZyrSqliteMaster";
    const bool ok = executeSqlFile(QStringLiteral(":/DatabaseUpgrades/ZyrSqliteMaster.sql"));
    if (ok) {
        // The two notifications exclude each other: raising one removes the other, so the list
        // never keeps the result of an earlier attempt.
        raise(ZyrSqliteTypes::SqliteNotificationType_DB_CREATE_NEW_SCHEME);
        remove(ZyrSqliteTypes::SqliteNotificationType_DB_CREATE_NEW_SCHEME_FAILED);
    } else {
        raise(ZyrSqliteTypes::SqliteNotificationType_DB_CREATE_NEW_SCHEME_FAILED);
        remove(ZyrSqliteTypes::SqliteNotificationType_DB_CREATE_NEW_SCHEME);
    }
    // Comes after the master script so that the new scheme is in place to take the old rows. The
    // path is empty unless a file was really moved.
    if (!aside.isEmpty())
        salvage(aside);
    return ok;
}

bool SqliteInterface::replaceDamagedDatabase()
{
    // An open connection would go on reading and writing the file set aside.
    if (m_scopeDepth > 0) {
        qCWarning(lcDb) << "SqliteInterface::replaceDamagedDatabase(): database in use, replaced later";
        return false;
    }
    const QString aside = moveDatabaseAside(QStringLiteral("database disk image is malformed"));
    if (aside.isEmpty())
        return false;
    // The file is gone now, so opening creates an empty one, the version query fails with "no such
    // table" and the master script runs. That path sees nothing broken and salvages nothing, hence
    // the call below; the recipe map is read last, to pick up the salvaged ids.
    const bool ok = initDatabase();
    salvage(aside);
    updateRecipeMap();
    return ok;
}

void SqliteInterface::salvage(const QString& damagedFile)
{
    // The recipes were announced at start-up and are not announced again; the buffered grinds
    // name them by these ids, and the counters go on from their old values.
    SqliteDatabase scope(this);
    if (scope.isOpen())
        DatabaseSalvage::salvage(scope.database(), damagedFile);
}

// Runs the scripts after the given version in order: from 2 with kSchemaVersion 4 these are 3 and
// 4. Each script has its own transaction, so a failure in 4 leaves 3 applied. The scripts after a
// failed one are not tried.
bool SqliteInterface::doDatabaseUpdate(int nCurrentVersion)
{
    for (int n = nCurrentVersion + 1; n <= kSchemaVersion; ++n) {
        // all or nothing: a half-applied script would never be retried
        if (!executeSqlFile(QStringLiteral(":/DatabaseUpgrades/db_upgrade_%1.sql").arg(n), StopAtFirstFailure)) {
            raise(ZyrSqliteTypes::SqliteNotificationType_DB_UPDATE_FAILED);
            return false;
        }
    }
    remove(ZyrSqliteTypes::SqliteNotificationType_DB_UPDATE_FAILED);
    return true;
}

// "If not exists" makes this cheap to repeat on each initialisation. A failure is only logged,
// since the index affects speed and not results.
void SqliteInterface::ensureGrindsTimestampIndex()
{
    SqliteDatabase scope(this);
    QSqlQuery query(scope.database());
    // By recipe, then time stamp, with the grind time: the statistics query reads a period's
    // grinds recipe by recipe from the index alone, already in recipe order, with no sorting.
    if (!query.exec(QStringLiteral("create index if not exists grinds_recipe_timestamp_idx on grinds "
                                   "( recipe_id, timestamp, grind_time_100ths );")))
        qCWarning(lcDb).noquote() << "SqliteInterface::initDatabase(): cannot create index on grinds,"
                                  << query.lastError().text();
}

bool SqliteInterface::flushBufferFile()
{
    return m_pWriter->flush();
}

// ---------------------------------------------------------------------------------------------
// Buffered writes

bool SqliteInterface::addEvent(int nEventId, const QString& strContext)
{
    return addEvent(static_cast<ZyrSqliteTypes::SqliteEventTypes>(nEventId), QString(),
                    ZyrSqliteTypes::SqliteNotificationType_UNKNOWN, strContext);
}

bool SqliteInterface::addEvent(ZyrSqliteTypes::SqliteEventTypes nEventId, const QString& strRecipeUuid,
                               ZyrSqliteTypes::SqliteNotificationType nNotificationTypeId, const QString& strContext)
{
    // The writer holds the query being built, so prepareQuery(), the bindValue() calls and
    // addQuery() must not be interleaved with another query. The result tells whether the record
    // was buffered, not whether it is in the database.
    m_pWriter->prepareQuery(
        QStringLiteral("insert into events ( timestamp, event_type_id, recipe_id, notification_type_id, context ) "
                       "values ( :datetime, :event_id, :recipe_id, :notification_type_id, :context );"));
    m_pWriter->bindValue(QStringLiteral(":event_id"), int(nEventId));
    m_pWriter->bindValue(QStringLiteral(":recipe_id"), recipeId(strRecipeUuid));
    m_pWriter->bindValue(QStringLiteral(":notification_type_id"), int(nNotificationTypeId));
    m_pWriter->bindValue(QStringLiteral(":context"), strContext);
    // Taken now and written into the record, so the event keeps its own time however late the
    // flush comes.
    m_pWriter->bindValue(QStringLiteral(":datetime"), currentDateTime());
    return m_pWriter->addQuery();
}

// Together with removeNotification() this only writes the event record. Unlike raise() and
// remove() it does not touch the notification centre, which is what lets the centre use it for its
// log.
bool SqliteInterface::raiseNotification(ZyrSqliteTypes::SqliteNotificationType nNotificationTypeId,
                                        const QString& strContext)
{
    return addEvent(ZyrSqliteTypes::SqliteEventType_ERROR_RAISE, QString(), nNotificationTypeId, strContext);
}

bool SqliteInterface::removeNotification(ZyrSqliteTypes::SqliteNotificationType nNotificationTypeId,
                                         const QString& strContext)
{
    return addEvent(ZyrSqliteTypes::SqliteEventType_ERROR_GONE, QString(), nNotificationTypeId, strContext);
}

// Gives back the finished SQL without buffering it, so a caller can put several into one record.
// The change is relative, so increments add up correctly even if they are delivered long after one
// another. For a counter without a row the update changes nothing and reports no error.
QString SqliteInterface::counterIncrement(ZyrSqliteTypes::SqliteCounters counter, unsigned int nDelta)
{
    m_pWriter->prepareQuery(QStringLiteral("update counters set value=value+:value where counter_id=:counter_id;"));
    m_pWriter->bindValue(QStringLiteral(":counter_id"), int(counter));
    m_pWriter->bindValue(QStringLiteral(":value"), nDelta);
    return m_pWriter->boundQuery();
}

bool SqliteInterface::addDeltaToCounter(ZyrSqliteTypes::SqliteCounters counter, unsigned int nDelta)
{
    if (!m_pWriter->addSql(counterIncrement(counter, nDelta))) {
        qCWarning(lcDb) << "SqliteInterface::addDeltaToCounter(): failed to add query";
        return false;
    }
    return true;
}

// For a known recipe and a time of 250 the record holds five statements: the grind row, three time
// counters raised by 250 and the shot counter raised by 1. With an unknown recipe the four
// counters are still buffered, but the result is false. An empty UUID or a time of 0 buffers
// nothing.
bool SqliteInterface::addGrind(const QString& strRecipeUuid, unsigned int nGrindTime100ths)
{
    if (strRecipeUuid.isEmpty()) {
        qCWarning(lcDb) << "addGrind(): skip illegal empty recipe UUID";
        return false;
    }
    if (nGrindTime100ths == 0)
        return false;
    const int id = recipeId(strRecipeUuid);
    QStringList record;
    if (id != 0) {
        m_pWriter->prepareQuery(QStringLiteral("insert into grinds ( recipe_id, timestamp, grind_time_100ths ) "
                                               "values ( :recipe_id, :datetime, :grind_time );"));
        m_pWriter->bindValue(QStringLiteral(":recipe_id"), id);
        m_pWriter->bindValue(QStringLiteral(":grind_time"), nGrindTime100ths);
        m_pWriter->bindValue(QStringLiteral(":datetime"), currentDateTime());
        // Taken as text at once, because counterIncrement() below prepares its own queries in the
        // same writer.
        record.append(m_pWriter->boundQuery());
    } else {
        qCWarning(lcDb).noquote() << "SqliteInterface::addGrind(): failed to insert grind, illegal recipe ID 0 for UUID"
                                  << strRecipeUuid;
        raise(ZyrSqliteTypes::SqliteNotificationType_DB_ADD_GRIND);
    }
    // The grind and its counters are one record: a cut never splits them.
    record.append(counterIncrement(ZyrSqliteTypes::SqliteCounter_TOTAL_MOTOR_ON_TIME, nGrindTime100ths));
    record.append(counterIncrement(ZyrSqliteTypes::SqliteCounter_DISC_USAGE_TIME, nGrindTime100ths));
    record.append(counterIncrement(ZyrSqliteTypes::SqliteCounter_TOTAL_GRIND_SHOTS, 1));
    record.append(counterIncrement(ZyrSqliteTypes::SqliteCounter_TOTAL_GRIND_TIME, nGrindTime100ths));
    const bool buffered = m_pWriter->addRecord(record);
    if (!buffered)
        qCWarning(lcDb) << "SqliteInterface::addDeltaToCounter(): failed to add query";
    return id != 0 && buffered;
}

// Adds a fixed 60 seconds, so the counter is right only if this is called once a minute. The
// standby counter works the same way.
void SqliteInterface::incrementSystemOnTimeCounterByMinute()
{
    addDeltaToCounter(ZyrSqliteTypes::SqliteCounter_SYSTEM_ON_TIME, 60);
}

void SqliteInterface::incrementStandbyTimeCounterByMinute()
{
    addDeltaToCounter(ZyrSqliteTypes::SqliteCounter_STANDBY_TIME, 60);
}

// ---------------------------------------------------------------------------------------------
// Immediate operations

bool SqliteInterface::resetCounter(ZyrSqliteTypes::SqliteCounters counter)
{
    SqliteDatabase scope(this);
    // Buffered increments belong to the time before the reset (a disc change): deliver them
    // first, once the scope has waited for the quick check.
    flushBufferFile();

    QSqlDatabase& db = scope.database();
    QSqlQuery query(db);
    query.prepare(QStringLiteral("update counters set value=0 where counter_id=:counter_id;"));
    query.bindValue(QStringLiteral(":counter_id"), int(counter));
    // The flush above must be over by now, as SQLite does not nest transactions. This is also
    // where a database that could not be opened is noticed, so there is no separate isOpen() test.
    if (!db.transaction()) {
        qCWarning(lcDb).noquote() << "SqliteInterface::resetCounter(): failed to lock database,"
                                  << db.lastError().text();
        raise(ZyrSqliteTypes::SqliteNotificationType_DB_RESET_COUNTER);
        return false;
    }
    if (!query.exec()) {
        qCWarning(lcDb).noquote() << "SqliteInterface::resetCounter(): failed to update counter, rollback transaction,"
                                  << query.lastError().text();
        db.rollback();
        raise(ZyrSqliteTypes::SqliteNotificationType_DB_RESET_COUNTER);
        return false;
    }
    // The update can succeed and the commit still be refused, for instance by a lock. The rollback
    // then ends the transaction, so that it is not left open on the shared connection.
    if (!db.commit()) {
        qCWarning(lcDb).noquote() << "SqliteInterface::resetCounter(): failed to update counter, rollback transaction,"
                                  << db.lastError().text();
        db.rollback();
        raise(ZyrSqliteTypes::SqliteNotificationType_DB_RESET_COUNTER);
        return false;
    }
    remove(ZyrSqliteTypes::SqliteNotificationType_DB_RESET_COUNTER);
    return true;
}

// Reads what the database holds; increments still in the buffer are not included. On failure
// nValue is 0xFFFFFFFF, but the return value is what decides. A missing row gives false without
// raising a notification, unlike a query that fails.
bool SqliteInterface::queryCounter(ZyrSqliteTypes::SqliteCounters counter, unsigned int& nValue)
{
    nValue = 0xFFFFFFFFu;
    SqliteDatabase scope(this, SqliteDatabase::Read);
    QSqlQuery query(scope.database());
    query.prepare(QStringLiteral("select * from counters where counter_id=:counter_id;"));
    query.bindValue(QStringLiteral(":counter_id"), int(counter));
    if (!query.exec()) {
        qCWarning(lcDb).noquote() << "SqliteInterface::queryCounter(): failed to read counter, "
                + query.lastError().text();
        raise(ZyrSqliteTypes::SqliteNotificationType_DB_QUERY_COUNTER);
        return false;
    }
    if (!query.next())
        return false;
    nValue = static_cast<unsigned int>(query.value(QStringLiteral("value")).toULongLong());
    query.finish();
    remove(ZyrSqliteTypes::SqliteNotificationType_DB_QUERY_COUNTER);
    return true;
}

// The map is emptied first, so if the table cannot be read it stays empty and does not keep ids
// from an earlier database file.
void SqliteInterface::updateRecipeMap()
{
    m_recipeMap.clear();
    SqliteDatabase scope(this, SqliteDatabase::Read);
    QSqlQuery query(scope.database());
    if (!query.exec(QStringLiteral("select * from recipes;")))
        return;
    while (query.next())
        m_recipeMap.insert(query.value(QStringLiteral("recipe_uuid")).toString(),
                           query.value(QStringLiteral("recipe_id")).toInt());
}

bool SqliteInterface::changeRecipe(const QString& strRecipeUuid, const QString& strRecipeName, int nPortaFilterIndex,
                                   int nRecipeMode)
{
    // A known recipe only needs a buffered update, which leaves its mode as it was. A new one is
    // inserted at once, because the database assigns the id and later grinds need it for their
    // rows.
    if (recipeId(strRecipeUuid) != 0) {
        m_pWriter->prepareQuery(
            QStringLiteral("update recipes set recipe_name=:name, porta_filter_index=:porta_filter_index "
                           "where recipe_uuid=:recipe_uuid;"));
        m_pWriter->bindValue(QStringLiteral(":recipe_uuid"), strRecipeUuid);
        m_pWriter->bindValue(QStringLiteral(":name"), strRecipeName);
        m_pWriter->bindValue(QStringLiteral(":porta_filter_index"), nPortaFilterIndex);
        return m_pWriter->addQuery();
    }

    bool result = false;
    {
        SqliteDatabase scope(this);
        QSqlDatabase& db = scope.database();
        QSqlQuery query(db);
        query.prepare(
            QStringLiteral("insert into recipes ( recipe_uuid, recipe_name, porta_filter_index, recipe_mode_id ) "
                           "values ( :recipe_uuid, :name, :porta_filter_index, :recipe_mode_id );"));
        query.bindValue(QStringLiteral(":recipe_uuid"), strRecipeUuid);
        // Works on a copy, as the parameter is const, and drops zero characters, which could cut
        // the stored text short for SQL functions.
        query.bindValue(QStringLiteral(":name"), QString(strRecipeName).remove(QChar(0)));
        query.bindValue(QStringLiteral(":porta_filter_index"), nPortaFilterIndex);
        query.bindValue(QStringLiteral(":recipe_mode_id"), nRecipeMode);
        // Each step runs only if the one before it worked, and result turns true only after the
        // commit. A database that could not be opened fails at this first step.
        if (!db.transaction()) {
            qCWarning(lcDb).noquote() << "SqliteInterface::changeRecipe(): failed to lock database,"
                                      << db.lastError().text();
            raise(ZyrSqliteTypes::SqliteNotificationType_DB_INSERT_RECIPE);
        } else if (!query.exec()) {
            qCWarning(lcDb).noquote() << "SqliteInterface::changeRecipe(): failed to insert new recipe ("
                    + strRecipeName + "/" + strRecipeUuid + "), rollback transaction,"
                                      << query.lastError().text();
            db.rollback();
            raise(ZyrSqliteTypes::SqliteNotificationType_DB_INSERT_RECIPE);
        } else if (!db.commit()) {
            qCWarning(lcDb).noquote() << "SqliteInterface::changeRecipe(): failed to insert new recipe ("
                    + strRecipeName + "/" + strRecipeUuid + "), rollback transaction,"
                                      << db.lastError().text();
            db.rollback();
            raise(ZyrSqliteTypes::SqliteNotificationType_DB_INSERT_RECIPE);
        } else {
            remove(ZyrSqliteTypes::SqliteNotificationType_DB_INSERT_RECIPE);
            result = true;
        }
    }
    // Reloaded after a failure too, so the map always follows the table. After a success this is
    // how the new id becomes known.
    updateRecipeMap();
    return result;
}

// The query has to name its columns "key" and "value". A QMap is walked in order of the id,
// whatever order the rows came in. A failed query gives an empty map, which a caller cannot tell
// from an empty table; only the log shows the difference.
QMap<int, QString> SqliteInterface::lookupList(const QString& sql, const char* failureText)
{
    QMap<int, QString> map;
    SqliteDatabase scope(this, SqliteDatabase::Read);
    QSqlQuery query(scope.database());
    if (!query.exec(sql)) {
        qCWarning(lcDb).noquote() << QString::fromLatin1(failureText) << query.lastError().text();
        return {};
    }
    while (query.next())
        map.insert(query.value(QStringLiteral("key")).toInt(), query.value(QStringLiteral("value")).toString());
    return map;
}

QMap<int, QString> SqliteInterface::getEventTypes(bool bIncludeDeprecated)
{
    return lookupList(
        bIncludeDeprecated
            ? QStringLiteral("select event_type_id key, event_name value from event_types order by event_name;")
            : QStringLiteral("select event_type_id key, event_name value from event_types where deprecated = 0 "
                             "order by event_name;"),
        "getEventTypes(): query failed");
}

QMap<int, QString> SqliteInterface::getNotificationTypes()
{
    return lookupList(QStringLiteral("select notification_type_id key, notification_name value from notification_types "
                                     "order by notification_name;"),
                      "getNotificationTypes(): query failed");
}

QMap<int, QString> SqliteInterface::getRecipeNames()
{
    // Renames are buffered: the names asked for are the ones the recipes have now.
    flushBufferFile();
    // The result of the flush is not looked at: if it failed, the list simply shows the names last
    // stored.
    return lookupList(QStringLiteral("select recipe_id key, recipe_name value from recipes order by recipe_name;"),
                      "getRecipeNames(): query failed");
}

QMap<int, QString> SqliteInterface::getRecipeModes()
{
    return lookupList(QStringLiteral("select recipe_mode_id key, recipe_mode_name value from recipe_modes "
                                     "order by recipe_mode_name;"),
                      "getRecipeModes(): query failed");
}
