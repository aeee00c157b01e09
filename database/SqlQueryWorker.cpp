#include "SqlQueryWorker.h"

#include "DatabaseLog.h"
#include "SqliteInterface.h"

#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlRecord>

#include <sqlite3.h>

namespace {

// SQLite calls the progress handler every this many virtual machine steps; an abort
// therefore stops a running statement within microseconds.
constexpr int progressSteps = 1000;

// How long a new start waits for an aborted run that is still winding down.
constexpr unsigned long windDownTimeoutMs = 5000;

} // namespace

SqlQueryWorker::SqlQueryWorker(SqliteInterface* owner)
    : QThread(nullptr)
    , m_owner(owner)
    , m_threadContext(std::make_unique<QObject>())
    // Kept open between runs, so two interfaces alive at once need names of their own.
    , m_connectionName(QStringLiteral("SqlQueryWorker-%1").arg(quintptr(this), 0, 16))
{
    m_threadContext->moveToThread(this);
    connect(this, &SqlQueryWorker::queryStarted, m_threadContext.get(), [this] { execInWorker(); });
    connect(this, &SqlQueryWorker::runDone, this, &SqlQueryWorker::processRunDone);
}

SqlQueryWorker::~SqlQueryWorker()
{
    // Stop a busy run without reporting it: the owner is going away.
    m_abortRequested.store(true);
    wait();
    m_threadContext.reset();
    // The thread has ended, so closing its connection here cannot race a query.
    m_db.close();
    m_db = QSqlDatabase();
    QSqlDatabase::removeDatabase(m_connectionName);
}

bool SqlQueryWorker::execThreaded(const QString& queryText, const QVariantMap& boundValues)
{
    if (m_busy) {
        qCCritical(lcDb) << "execThreaded(): thread is already running";
        return false;
    }
    if (isRunning() && !wait(windDownTimeoutMs)) {
        // An aborted or delivered run has not left SQLite yet.
        qCCritical(lcDb) << "execThreaded(): thread is already running";
        return false;
    }

    m_result.clear();
    ++m_runId;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_run.id = m_runId;
        m_run.text = queryText;
        m_run.boundValues = boundValues;
        m_run.dbFile = m_owner ? m_owner->dbFile() : QString();
        m_run.dbGeneration = m_owner ? m_owner->databaseGeneration() : 0;
        m_outcomes.clear();
    }
    m_abortRequested.store(false);

    start();
    if (!isRunning())
        return false;
    m_busy = true;
    emit queryStarted();
    return true;
}

void SqlQueryWorker::abort()
{
    if (m_busy) {
        m_busy = false;
        m_abortRequested.store(true);
    }
    emit queryAborted();
}

void SqlQueryWorker::execInWorker()
{
    Run run;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        run = m_run;
    }

    const bool finished = runQuery(run);

    {
        std::lock_guard<std::mutex> lock(m_mutex);
        Outcome outcome;
        outcome.id = run.id;
        outcome.finished = finished;
        outcome.records.swap(m_runRecords);
        m_outcomes.append(outcome);
        m_queryText.clear();
    }
    emit runDone();
    quit();
}

bool SqlQueryWorker::runQuery(const Run& run)
{
    // The connection (and with it SQLite's page cache) is kept from one query to the next;
    // each run's thread is new, but runs never overlap. A database made anew under the same
    // name is another file.
    if (!m_db.isOpen() || m_db.databaseName() != run.dbFile || m_openGeneration != run.dbGeneration) {
        m_db.close();
        m_openGeneration = run.dbGeneration;
        if (!m_db.isValid())
            m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connectionName);
        m_db.setDatabaseName(run.dbFile);
        if (!m_db.open()) {
            qCCritical(lcDb) << "execInWorker(): cannot open database" << m_db.lastError().text();
            return false;
        }
        const QVariant handle = m_db.driver()->handle();
        if (handle.isValid() && qstrcmp(handle.typeName(), "sqlite3*") == 0) {
            if (sqlite3* connection = *static_cast<sqlite3* const*>(handle.constData()))
                sqlite3_progress_handler(connection, progressSteps, &SqlQueryWorker::progressHandler, this);
        }
    }
    QSqlDatabase& db = m_db;

    bool finished = false;
    if (!m_abortRequested.load()) {
        m_queryText = run.text;
        m_query = QSqlQuery(db);
        bool ok = false;
        for (int attempt = 0; attempt < 2 && !ok && !m_abortRequested.load(); ++attempt) {
            if (!m_query.prepare(m_queryText))
                continue;
            for (auto it = run.boundValues.cbegin(); it != run.boundValues.cend(); ++it)
                m_query.bindValue(it.key(), it.value());
            ok = m_query.exec();
        }
        if (ok) {
            buildResultList();
            addCounters();
            finished = !m_abortRequested.load();
        } else if (!m_abortRequested.load()) {
            qCWarning(lcDb) << "execInWorker(): error in query" << m_query.lastError().text();
        }
        m_query = QSqlQuery();
    }
    return finished;
}

void SqlQueryWorker::buildResultList()
{
    const QSqlRecord columns = m_query.record();
    const int name = columns.indexOf(QStringLiteral("recipe_name"));
    const int modeName = columns.indexOf(QStringLiteral("recipe_mode_name"));
    const int grindTime = columns.indexOf(QStringLiteral("grind_time"));
    const int shots = columns.indexOf(QStringLiteral("shots_num"));
    const int portaFilter = columns.indexOf(QStringLiteral("porta_filter_index"));
    while (m_query.next()) {
        StatisticsRecord record;
        record.setName(m_query.value(name).toString());
        record.setModeName(m_query.value(modeName).toString());
        record.setGrindTime100ths(m_query.value(grindTime).toUInt());
        record.setShotsNum(m_query.value(shots).toUInt());
        record.setPortaFilterIndex(m_query.value(portaFilter).toInt());
        m_runRecords.append(record);
    }
}

void SqlQueryWorker::addCounters()
{
    if (m_abortRequested.load())
        return;
    m_query.clear();
    if (!m_query.prepare(QStringLiteral(
            "select * from counters where counter_name='DISC_USAGE_TIME' or counter_name='TOTAL_GRIND_TIME' "
            "or counter_name='TOTAL_GRIND_SHOTS' ;"))
        || !m_query.exec()) {
        if (!m_abortRequested.load())
            qCWarning(lcDb) << "execInWorker(): error in counters query" << m_query.lastError().text();
        return;
    }
    while (m_query.next()) {
        const QString counter = m_query.value(QStringLiteral("counter_name")).toString();
        const unsigned value = m_query.value(QStringLiteral("value")).toUInt();
        StatisticsRecord record;
        record.setModeName(QStringLiteral("COUNTERS"));
        if (counter == QLatin1String("DISC_USAGE_TIME")) {
            record.setName(QStringLiteral("Disc Usage"));
            record.setGrindTime100ths(value);
        } else if (counter == QLatin1String("TOTAL_GRIND_TIME")) {
            record.setName(QStringLiteral("Grind Time"));
            record.setGrindTime100ths(value);
        } else if (counter == QLatin1String("TOTAL_GRIND_SHOTS")) {
            record.setName(QStringLiteral("Shots"));
            record.setShotsNum(value);
        } else {
            continue;
        }
        m_runRecords.append(record);
    }
}

void SqlQueryWorker::processRunDone()
{
    QList<Outcome> outcomes;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        outcomes.swap(m_outcomes);
    }
    for (const Outcome& outcome : qAsConst(outcomes)) {
        // Late reports of aborted or earlier runs are dropped.
        if (outcome.id != m_runId || !m_busy)
            continue;
        m_busy = false;
        if (outcome.finished) {
            // Copies made here belong to the GUI thread, like the rest of the board's data.
            for (const StatisticsRecord& record : outcome.records)
                m_result.append(record);
            emit queryFinished();
        } else {
            emit queryAborted();
        }
    }
}

int SqlQueryWorker::progressHandler(void* worker)
{
    return static_cast<SqlQueryWorker*>(worker)->m_abortRequested.load() ? 1 : 0;
}
