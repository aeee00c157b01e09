#pragma once

#include "LockBackoff.h"
#include "LockableFile.h"
#include "SwUpdateStateFile.h"

#include <QElapsedTimer>
#include <QJsonObject>
#include <QObject>
#include <QTimer>

#include <functional>
#include <optional>

// The one way every party of this system writes the update state file: a compare-and-swap.
// Under the file's lock the file is read, and the write lands only if the file still holds
// what this writer saw last (read or wrote); otherwise the owner decides again from what it
// finds, so no write ever lands over a state its writer did not see. The lock is tried,
// never waited for (a writer on the GUI thread must not stall it): a held lock, a read that
// fails and, where the owner asks for it, a write that fails are tried again from a timer,
// each time twice as late up to the last interval, until the write lands or becomes moot.
// A newer write takes the place of one still waiting: the file is replaced whole. Lives in
// its owner's thread.
class SwUpdateStateWriter : public QObject
{
    Q_OBJECT

public:
    using Record = SwUpdateStateFile::Record;
    using Durability = SwUpdateStateFile::Durability;

    // A whole content of the file.
    struct Write
    {
        QByteArray document;
        Durability durability = Durability::Synced;

        static Write of(const Record& record) { return { record.document(), record.durability }; }
        // The content a reading takes from it.
        QJsonObject content() const { return SwUpdateStateFile::contentOf(document); }
    };

    // What the owner makes of a file that holds what it did not see.
    struct Decision
    {
        enum Kind { Keep, Write, Moot, Later } kind = Moot;
        SwUpdateStateWriter::Write write;

        // The waiting write lands over what was found.
        static Decision keep() { return { Keep, {} }; }
        static Decision to(const SwUpdateStateWriter::Write& write) { return { Write, write }; }
        static Decision moot() { return { Moot, {} }; }
        // Not now: tried again from the timer, e.g. once a reader has taken what was found.
        static Decision later() { return { Later, {} }; }
    };
    using Decide = std::function<Decision(const QJsonObject& found)>;

    enum class Outcome {
        Landed,
        Waiting, // tried again from the timer
        Moot,
        Failed, // the write failed, and the owner does not try failed writes again
    };

    static constexpr int DefaultFirstRetryMs = 20;
    static constexpr int DefaultLastRetryMs = 250;

    explicit SwUpdateStateWriter(const QString& path = QString(), QObject* parent = nullptr);

    void setFileName(const QString& path);
    QString fileName() const { return m_file.fileName(); }
    // Without one a write lands over whatever is found.
    void setDecide(Decide decide) { m_decide = std::move(decide); }
    void setRetry(int firstMs, int lastMs);
    void setRetryFailedWrites(bool retry) { m_retryFailed = retry; }

    // What the owner has read in the file.
    void see(const QJsonObject& content);
    const QJsonObject& seen() const { return m_seen; }

    // One try at once; see Outcome.
    Outcome write(const Write& write);
    Outcome write(const Record& record) { return write(Write::of(record)); }
    // One try that waits at most lockWaitMs for the lock: for a writer off the GUI thread.
    Outcome land(int lockWaitMs);
    bool isWaiting() const { return m_waiting.has_value(); }
    const std::optional<Write>& waiting() const { return m_waiting; }
    // How long the waiting write has found the lock held; 0 when it has not.
    qint64 heldMs() const { return m_heldSince.isValid() ? m_heldSince.elapsed() : 0; }
    // Forgets the waiting write.
    void drop();

signals:
    void landed(const QJsonObject& content);
    // The waiting write was given up for what the file holds.
    void mooted(const QJsonObject& found);
    // A try found the lock held (Busy) or could not read or write the file (Failed).
    void tryFailed(SwUpdateStateFile::WriteStatus status);
    // The write failed and is not tried again (setRetryFailedWrites(false)).
    void givenUp(const QByteArray& document);

private:
    Outcome attempt(int lockWaitMs);
    void retryLater();

    LockableFile m_file;
    Decide m_decide;
    QJsonObject m_seen;
    bool m_hasSeen = false;
    std::optional<Write> m_waiting;
    bool m_retryFailed = true;
    int m_firstRetryMs = DefaultFirstRetryMs;
    int m_lastRetryMs = DefaultLastRetryMs;
    LockBackoff m_backoff;
    QElapsedTimer m_heldSince;
    QTimer m_retry;
};
