#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVariant>
#include <QVector>

class QSqlDatabase;
class QSqlError;
class SqliteInterface;

// Frequent writes (events, grinds, counter increments, recipe renames) are appended to the
// buffer file, one record (one or more SQL statements) a line, and reach the database only at
// a flush: one flush shortly after start-up (which also replays what an earlier run left),
// then periodically, and whenever a reader needs the database up to date.
//
// Every record reaches the database exactly once, wherever the program is cut: a record is
// one write() of one line, and a flush applies the file's lines, one savepoint a record, and
// notes in the database, in the same transaction, which file (its name and first line) and
// how much of it is applied (the length and digests of the applied bytes and lines). The file
// is synced before that commit. A file that differs from what was applied of it is moved
// aside and reported, never run.
class BufferedQueryWriter : public QObject
{
    Q_OBJECT

public:
    static constexpr int kDefaultFirstFlushMs = 5000;
    // Records held in memory while neither the buffer file nor the database takes them.
    static constexpr int kDefaultMaxHeldRecords = 10000;
    // The row of table settings that names the batch the database holds and how far:
    // "key:offset:digest".
    static constexpr const char* kBatchSettingsKey = "SqlBufferBatch";

    // Where the writer touches the buffer file or commits a batch. A test hook sees each one
    // before it happens (FlushCommitted and AppendWritten: right after) and may fail it with
    // an errno, or end the process there.
    enum FaultPoint {
        AppendOpen,
        AppendRepair,
        AppendWrite,
        AppendWritten,
        AppendCutBack,
        FlushRead,
        FlushSync,
        FlushCommit,
        FlushCommitted,
        FlushRemove
    };
    Q_ENUM(FaultPoint)
    using FaultHook = int (*)(FaultPoint point, const QString& path);
    static void setFaultHook(FaultHook hook);

    BufferedQueryWriter();
    ~BufferedQueryWriter() override;

    // nFirstFlushMs < 0: no first flush of its own (the owner arranges it).
    void create(const QString& bufferFile, SqliteInterface* pOwner, int nFlushPeriodSecs,
                int nFirstFlushMs = kDefaultFirstFlushMs);
    QString bufferFile() const { return m_bufferFile; }
    // Where earlier versions moved the buffer before running it; applied once if found.
    QString flushingFile() const;

    void prepareQuery(const QString& strTemplate);
    void bindValue(const QString& strPlaceholder, const QVariant& value);
    // The current statement as SQL text; empty while a placeholder is unbound.
    QString boundQuery() const;
    bool addQuery();
    bool addSql(const QString& strSql);
    // One record: its statements reach the database together or not at all. True when the
    // record is kept: in the buffer file, in the database or, while neither takes it, in
    // memory until the next flush (reported through bufferFailed).
    bool addRecord(const QStringList& statements);
    int heldRecordCount() const { return m_held.size(); }
    void setMaxHeldRecords(int max) { m_maxHeld = max; }

    // True when every buffered record reached the database and the buffer file is gone (also
    // when nothing was buffered).
    bool flush();

    // The only way a value becomes SQL text in the buffer: numbers as digits, text as a quoted
    // literal kept on one line, stored as given but for NULs. ok is false for types that have
    // no literal.
    static QString sqlLiteral(const QVariant& value, bool* ok = nullptr);

signals:
    // The buffer file failed (first failure after it last worked), or records are held in
    // memory because the database cannot take them either.
    void bufferFailed();
    // Records dropped for good: held in memory beyond the limit.
    void recordsLost(int count);

public slots:
    void processTimeoutFlush();

private:
    struct Segment
    {
        QString text;
        bool literal;
    };

    struct BatchResult
    {
        bool applied = false;  // every complete line is in the database
        bool rejected = false; // moved aside, not run
        int failed = 0;        // statements skipped: failing or torn
        qint64 readSize = 0;   // bytes of the file when it was read
        bool damagedDatabase = false;
    };

    bool flushRounds();
    bool flushOnce();
    bool applyFiles();
    BatchResult applyBufferFile(const QString& path);
    // False when the transaction may be gone; a failing record is rolled back and counted.
    bool runRecords(QSqlDatabase& db, const QList<QStringList>& records, int& failed, QSqlError& error);
    static int syncFile(const QString& path);
    void rejectFile(const QString& path, const QString& why);
    bool removeFile(const QString& path);
    bool appendLine(const QString& line);
    bool writeHeldToFile();
    bool runHeldRecords();
    void noteBufferFailure();
    void reportFailure();

    QString m_bufferFile;
    SqliteInterface* m_pOwner = nullptr;
    int m_flushPeriodSecs = 3600;
    QTimer m_flushTimer;
    QVector<Segment> m_statement;
    bool m_flushing = false;
    // This round met a database that SQLite reports as damaged.
    bool m_databaseDamaged = false;
    bool m_flushAgain = false;
    bool m_bufferFailing = false;
    bool m_failureToReport = false;
    bool m_reporting = false;
    // Records (lines) on their way to the file, or held while neither file nor database takes
    // them; oldest first.
    QStringList m_held;
    int m_maxHeld = kDefaultMaxHeldRecords;
};
