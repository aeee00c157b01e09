#pragma once

#include "StatisticsRecord.h"

#include <QList>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QThread>
#include <QVariantMap>

#include <atomic>
#include <memory>
#include <mutex>

class SqliteInterface;

// Runs one statistics query at a time on a thread and a database connection of its own.
// The thread runs the default event loop for the length of one query and then ends; the
// connection is kept for the next query.
//
// Hand-over: the records are collected on the worker thread and handed to the GUI thread
// under a lock when the run ends; the result list that the GUI reads is touched by the GUI
// thread only. An aborted run is stopped inside SQLite and its records are dropped, so
// nothing of it shows up after the abort.
class SqlQueryWorker : public QThread
{
    Q_OBJECT

public:
    explicit SqlQueryWorker(SqliteInterface* owner);
    ~SqlQueryWorker() override;

    // GUI thread. Placeholders of the statement are bound to the given values (":name" -> value).
    // False while a run is busy or when the thread does not start.
    bool execThreaded(const QString& queryText, const QVariantMap& boundValues = QVariantMap());
    // GUI thread. Stops the busy run and reports queryAborted() at once.
    void abort();
    // GUI thread. The records of the last finished run; empty from the next start on.
    const QList<StatisticsRecord>& statisticsResult() const { return m_result; }
    // GUI thread. A run was started and has neither finished nor been aborted.
    bool isQueryBusy() const { return m_busy; }

signals:
    void queryFinished();
    void queryAborted();
    void queryStarted();
    // Internal: a run has handed over its outcome (emitted on the worker thread).
    void runDone();

private slots:
    void execInWorker();
    void buildResultList();
    void addCounters();
    void processRunDone();

private:
    struct Run
    {
        quint64 id = 0;
        QString text;
        QVariantMap boundValues;
        QString dbFile;
        quint64 dbGeneration = 0;
    };
    struct Outcome
    {
        quint64 id = 0;
        bool finished = false;
        QList<StatisticsRecord> records;
    };

    static int progressHandler(void* worker);
    bool runQuery(const Run& run);

    SqliteInterface* m_owner;
    std::unique_ptr<QObject> m_threadContext; // lives in the worker thread; receives queryStarted()
    const QString m_connectionName;

    // GUI thread only.
    QList<StatisticsRecord> m_result;
    quint64 m_runId = 0;
    bool m_busy = false;

    // Shared, under m_mutex.
    std::mutex m_mutex;
    Run m_run;
    QList<Outcome> m_outcomes;

    std::atomic<bool> m_abortRequested{ false };

    // Worker thread only, during a run; the connection stays open between runs.
    QSqlDatabase m_db;
    quint64 m_openGeneration = 0; // of the file the connection was opened on
    QSqlQuery m_query;
    QString m_queryText;
    QList<StatisticsRecord> m_runRecords;
};
