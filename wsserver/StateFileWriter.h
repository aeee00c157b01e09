#pragma once

#include "LockBackoff.h"
#include "LockableFile.h"
#include "SwUpdateStateFile.h"

#include <QElapsedTimer>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QThread>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

// Writes the update state file on a thread of its own, one write after the other in the
// order they were asked for. An upload posts its writes and goes on with the next chunk:
// a disc sync, or ZyrUi holding the file's lock for a moment, no longer holds the chunks.
// A write that finds the lock held is not dropped for that: the last state waits and lands
// once the lock is free, and a newer state takes the place of a waiting one. But it never
// lands over a state another party wrote while it waited: the upload's state then follows
// only where the controller would take it from there, and is dropped otherwise. Nothing is
// written while an update installation runs (InstallationClaim).
class StateFileWriter
{
public:
    // How long the end waits for the lock to land a state still waiting.
    static constexpr int DefaultExitWaitMs = 2000;

    StateFileWriter();
    // Finishes every posted write first; one still waiting for the lock lands if the lock
    // is let go within the exit wait.
    ~StateFileWriter();

    StateFileWriter(const StateFileWriter&) = delete;
    StateFileWriter& operator=(const StateFileWriter&) = delete;

    void setFileName(const QString& path);
    void setExitWait(int ms) { m_exitWaitMs = ms; }

    // Queued behind the earlier writes; returns at once. A failed write is not reported.
    // done, if given, runs in receiver's thread once the write is over, or once it has
    // waited for the lock as long as a write waits.
    void post(const QString& process, const QString& state, const QString& errorReason, bool progressRequired,
              int progressValue, SwUpdateStateFile::Durability durability, QObject* receiver = nullptr,
              std::function<void()> done = {});
    // Waits for the earlier writes and this one; whether this one reached the file. One that
    // did not get the lock still lands once it is free.
    bool write(const QString& process, const QString& state, const QString& errorReason, bool progressRequired,
               int progressValue, SwUpdateStateFile::Durability durability);
    // Waits until every posted write is done or waits for the lock, so that a read sees them.
    void drain() const;
    // Whether a write waits for the lock.
    bool isWaiting() const;

private:
    using Write = SwUpdateStateFile::Record;
    struct Done
    {
        QPointer<QObject> receiver;
        std::function<void()> done;
    };

    // On m_thread: the waiting write, tried once, waiting at most lockWaitMs for the lock;
    // Busy leaves it waiting for the retry.
    SwUpdateStateFile::WriteStatus land(int lockWaitMs = 0);
    SwUpdateStateFile::WriteStatus writeIfStillWanted(int lockWaitMs);
    // With the lock held: whether the file is as it was when the waiting write was made,
    // or holds a state the waiting one may follow.
    bool isStillWanted() const;
    void wait(const Write& write);
    void runDones();

    QThread m_thread;
    // Lives on m_thread; the writes run in its event loop in the order they were posted.
    std::unique_ptr<QObject> m_context;
    // Touched only on m_thread, or while nothing is queued.
    LockableFile m_file{ QString() };
    std::optional<Write> m_waiting;
    // What the file held when the waiting write was made.
    QJsonObject m_madeOver;
    QList<Done> m_dones;
    QElapsedTimer m_waitingSince;
    QTimer* m_retry = nullptr;
    LockBackoff m_backoff;
    int m_exitWaitMs = DefaultExitWaitMs;
};
