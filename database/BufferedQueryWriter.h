#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <QVariant>
#include <QVector>

class SqliteInterface;

// Frequent writes (events, grinds, counter increments, recipe renames) are appended as one
// SQL statement a line to the buffer file and reach the database only at a flush: one flush
// shortly after start-up (which also replays what an earlier run left), then periodically, and
// whenever a reader needs the database up to date.
class BufferedQueryWriter : public QObject
{
    Q_OBJECT

public:
    static constexpr int kDefaultFirstFlushMs = 5000;
    // Statements held in memory while the buffer file cannot be appended to.
    static constexpr int kDefaultMaxHeldStatements = 10000;

    BufferedQueryWriter();
    ~BufferedQueryWriter() override;

    void create(const QString& bufferFile, SqliteInterface* pOwner, int nFlushPeriodSecs,
                int nFirstFlushMs = kDefaultFirstFlushMs);
    QString bufferFile() const { return m_bufferFile; }
    // Where a flush moves the buffer before running it, so appends during the flush are kept.
    QString flushingFile() const;

    void prepareQuery(const QString& strTemplate);
    void bindValue(const QString& strPlaceholder, const QVariant& value);
    bool addQuery();
    // True when the statement is kept: appended to the buffer file or, while the file cannot
    // be written ("/log" full or broken), held in memory for the next flush.
    bool addSql(const QString& strSql);
    int heldStatementCount() const { return m_held.size(); }
    void setMaxHeldStatements(int max) { m_maxHeld = max; }

    // True when every buffered statement reached the database (also when nothing was buffered).
    bool flush();

    // The only way a value becomes SQL text in the buffer: numbers as digits, text as a quoted
    // literal kept on one line. ok is false for types that have no literal.
    static QString sqlLiteral(const QVariant& value, bool* ok = nullptr);
    // Text as it will be stored: control characters other than line breaks removed.
    static QString sanitizedText(const QString& text);

signals:
    // Statements that were dropped for good: held in memory beyond the limit.
    void statementsLost(int count);

public slots:
    void processTimeoutFlush();

private:
    struct Segment
    {
        QString text;
        bool literal;
    };

    bool flushOnce();
    bool runFlushingFile();
    bool appendLine(const QString& sql);
    void hold(const QString& sql);
    bool runHeldStatements();

    QString m_bufferFile;
    SqliteInterface* m_pOwner = nullptr;
    int m_flushPeriodSecs = 3600;
    QTimer m_flushTimer;
    QVector<Segment> m_statement;
    bool m_flushing = false;
    bool m_flushAgain = false;
    // Newer than everything in the files; while any are held, new statements join them so
    // the order of the records is kept.
    QStringList m_held;
    int m_maxHeld = kDefaultMaxHeldStatements;
};
