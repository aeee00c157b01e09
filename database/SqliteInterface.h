#pragma once

#include "ZyrSqliteTypes.h"

#include <QHash>
#include <QMap>
#include <QObject>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVector>

#include <functional>
#include <memory>

class BufferedQueryWriter;
class DatabaseCheck;
class QSqlError;
class NotificationCenter;
class SqlQueryWorker;
class StatisticsRecord;
class TimePeriod;

// The program's one access object to the SQLite database "/db_storage/ZyrSqlite.db":
// connection handling, script runner and schema migration, the buffered writes (events,
// grinds, counters, recipe renames) and the immediate ones (counter reads and resets, new
// recipes, lookup lists).
class SqliteInterface : public QObject
{
    Q_OBJECT

public:
    static constexpr int kSchemaVersion = 28;
    static constexpr int kDefaultFlushPeriodSecs = 3600;
    static constexpr int kDefaultBusyPollMs = 20;
    // How long a statement of the GUI thread waits for a lock another process holds.
    static constexpr int kLockWaitMs = 250;
    // How soon a database that cannot be read is tried again.
    static constexpr int kDefaultRetryMs = 30000;

    // Scoped use of the GUI thread's connection "SqliteDatabase". Waits while the statistics
    // worker runs a query (see setBusyCheck), and one that writes while the quick check reads,
    // processing events in between. Nested scopes share the open connection; the outermost one
    // closes it.
    class SqliteDatabase
    {
    public:
        enum Access { Write, Read };
        explicit SqliteDatabase(SqliteInterface* pOwner, Access access = Write);
        ~SqliteDatabase();
        SqliteDatabase(const SqliteDatabase&) = delete;
        SqliteDatabase& operator=(const SqliteDatabase&) = delete;

        QSqlDatabase& database() { return m_db; }
        bool isOpen() const { return m_db.isOpen(); }

    private:
        SqliteInterface* m_pOwner;
        QSqlDatabase m_db;
    };

    // How the script runner treats a failing statement.
    enum ScriptMode {
        ContinueAfterFailure, // roll back the open transaction, run the rest one by one
        StopAtFirstFailure    // roll back and stop: all or nothing (upgrade scripts)
    };

    struct ExecResult
    {
        bool committed = false; // the statements that did not fail are in the database
        int failed = 0;         // statements that failed
    };

    explicit SqliteInterface(QObject* parent = nullptr);
    ~SqliteInterface() override;

    // The schema scripts live in this static library's resources.
    static void initResources();

    // Start-up: buffer file and its flush timer, SYSTEM_RESTART event, migration, recipe map.
    // isStartOfWeekSun is read by the statistics query.
    void create(NotificationCenter* pNotificationCenter, std::function<bool()> isStartOfWeekSun = {});

    // Flush timing of the buffer file (defaults: 5 s after create, then hourly); set before create.
    void setFlushTiming(int nFirstFlushMs, int nFlushPeriodSecs);
    // How soon a database that cannot be opened, read or locked is tried again.
    void setRetryIntervalMs(int ms) { m_retryTimer.setInterval(ms); }

    // While the check returns true (the statistics worker runs a query on its own connection),
    // every scoped connection of the GUI thread waits, polling at the given interval.
    void setBusyCheck(std::function<bool()> busyCheck);
    bool isBusy() const { return m_busyCheck && m_busyCheck(); }
    void setBusyPollIntervalMs(int ms) { m_busyPollMs = ms; }

    NotificationCenter* notificationCenter() const { return m_pNotificationCenter; }
    BufferedQueryWriter* bufferedQueryWriter() const { return m_pWriter.get(); }

    QString dbFile() const;
    bool initDatabase();
    bool migrateDatabaseScheme();
    bool doDatabaseUpdate(int nCurrentVersion);
    bool executeSqlFile(const QString& strPath, ScriptMode mode = ContinueAfterFailure);
    bool executeSqlString(const QString& strScript, ScriptMode mode = ContinueAfterFailure);
    // Runs ready-split statements; BEGIN/COMMIT statements are honoured as in a script.
    ExecResult executeSqlStatements(const QStringList& statements, ScriptMode mode);
    // Splits a script at ";" outside quoted text, comments, tabs and line breaks blanked.
    // pEnds gets where each statement's ";" ends in the script, -1 for an unterminated rest.
    static QStringList splitSqlScript(const QString& strScript, QVector<int>* pEnds = nullptr);
    // Errors that concern one statement only (syntax, constraint, type); anything else (I/O,
    // full disk, busy, corruption) may have ended the whole transaction.
    static bool isStatementLevelError(const QSqlError& error);
    // SQLite reports the file as damaged (malformed) or as no database at all.
    static bool isDamagedDatabaseError(const QSqlError& error);
    // Sets a damaged database aside under a name that keeps it and makes a new one with every
    // row that can still be read. False when it cannot be set aside (or a connection is open on
    // it, or it was made anew already and is damaged again); nothing changed then.
    bool replaceDamagedDatabase();
    // Whether buffered records can go to the database now: not while the quick check reads it
    // (they follow its verdict), nor while it cannot be opened, read or locked (tried again here).
    bool databaseReady();
    bool isDatabaseUnavailable() const { return m_databaseUnavailable; }
    // Counts the databases made anew while the program runs: a connection kept open belongs to
    // the file of its generation.
    quint64 databaseGeneration() const { return m_dbGeneration; }

    bool flushBufferFile();

    Q_INVOKABLE bool addEvent(int nEventId, const QString& strContext = QString());
    Q_INVOKABLE bool addEvent(ZyrSqliteTypes::SqliteEventTypes nEventId, const QString& strRecipeUuid,
                              ZyrSqliteTypes::SqliteNotificationType nNotificationTypeId, const QString& strContext);
    Q_INVOKABLE bool raiseNotification(ZyrSqliteTypes::SqliteNotificationType nNotificationTypeId,
                                       const QString& strContext);
    Q_INVOKABLE bool removeNotification(ZyrSqliteTypes::SqliteNotificationType nNotificationTypeId,
                                        const QString& strContext);

    bool addDeltaToCounter(ZyrSqliteTypes::SqliteCounters counter, unsigned int nDelta);
    bool addGrind(const QString& strRecipeUuid, unsigned int nGrindTime100ths);
    bool resetCounter(ZyrSqliteTypes::SqliteCounters counter);
    bool queryCounter(ZyrSqliteTypes::SqliteCounters counter, unsigned int& nValue);

    void updateRecipeMap();
    int recipeId(const QString& strRecipeUuid) const { return m_recipeMap.value(strRecipeUuid, 0); }
    // A recipe's row is created or renamed. Rows are never deleted (the statistics of a
    // deleted recipe stay).
    bool changeRecipe(const QString& strRecipeUuid, const QString& strRecipeName, int nPortaFilterIndex,
                      int nRecipeMode);

    QMap<int, QString> getEventTypes(bool bIncludeDeprecated);
    QMap<int, QString> getNotificationTypes();
    // Every row of the recipes table, deleted recipes' included, with the name it has now.
    QMap<int, QString> getRecipeNames();
    QMap<int, QString> getRecipeModes();

    // Statistics query on the worker thread (SqliteInterfaceStatistics.cpp).
    bool startQueryStatisticsResult(TimePeriod& period);
    // The statement behind it, with its bound days ":first_day" and ":after_last_day".
    static QString statisticsPeriodQuery();
    void abortQueryStatistics();
    const QList<StatisticsRecord>& statisticsResult() const;
    SqlQueryWorker* queryWorker() const { return m_pQueryWorker.get(); }

public slots:
    void incrementSystemOnTimeCounterByMinute();
    void incrementStandbyTimeCounterByMinute();

signals:
    void queryFinished();
    void queryAborted();

private slots:
    void processQueryFinished();
    void processQueryAborted();
    void processDatabaseChecked(bool damaged);

private:
    friend class SqliteDatabase;

    void createQueryWorker();
    // The buffered statement that adds nDelta to a counter.
    QString counterIncrement(ZyrSqliteTypes::SqliteCounters counter, unsigned int nDelta);

    void raise(ZyrSqliteTypes::SqliteNotificationType type);
    void remove(ZyrSqliteTypes::SqliteNotificationType type);
    enum class FileLook { Sqlite, NotSqlite, Unreadable };
    // The path it was moved to; empty when it could not be moved, or when the database was made
    // anew already in this run: a lasting fault of the medium would make a copy at every flush.
    QString moveDatabaseAside(const QString& reason);
    void salvage(const QString& damagedFile);
    FileLook lookAtDatabaseFile() const;
    // Reported once, tried again by the retry timer; the buffer keeps the records meanwhile.
    void noteUnavailable(const QString& why);
    void retryDatabase();
    void ensureGrindsTimestampIndex();
    QMap<int, QString> lookupList(const QString& sql, const char* failureText);

    NotificationCenter* m_pNotificationCenter = nullptr;
    std::function<bool()> m_isStartOfWeekSun;
    std::function<bool()> m_busyCheck;
    int m_busyPollMs = kDefaultBusyPollMs;
    int m_firstFlushMs;
    int m_flushPeriodSecs = kDefaultFlushPeriodSecs;
    int m_scopeDepth = 0;
    QHash<QString, int> m_recipeMap;
    quint64 m_dbGeneration = 0;
    quint64 m_checkGeneration = 0;
    // From the start of the quick check until its verdict is handled, writes wait.
    bool m_checkPending = false;
    // The database could not be opened, read or locked: no new scheme, no setting aside.
    bool m_databaseUnavailable = false;
    bool m_madeAnew = false;
    bool m_madeAnewDamageReported = false;
    QTimer m_retryTimer;
    // The writer goes first, then the check, then the query worker.
    std::unique_ptr<SqlQueryWorker> m_pQueryWorker;
    std::unique_ptr<DatabaseCheck> m_pCheck;
    std::unique_ptr<BufferedQueryWriter> m_pWriter;
};
