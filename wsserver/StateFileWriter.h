#pragma once

#include "LockableFile.h"
#include "SwUpdateStateFile.h"

#include <QElapsedTimer>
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
// A write that finds the lock held is never dropped: the last state waits and lands once
// the lock is free, and a newer state takes the place of a waiting one. Nothing is written
// while an update installation runs (InstallationClaim).
class StateFileWriter
{
public:
    StateFileWriter();
    // Finishes every posted write first, but for one still waiting for the lock.
    ~StateFileWriter();

    StateFileWriter(const StateFileWriter&) = delete;
    StateFileWriter& operator=(const StateFileWriter&) = delete;

    void setFileName(const QString& path);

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
    struct Write
    {
        QString process;
        QString state;
        QString errorReason;
        bool progressRequired;
        int progressValue;
        SwUpdateStateFile::Durability durability;
    };
    struct Done
    {
        QPointer<QObject> receiver;
        std::function<void()> done;
    };

    // On m_thread: the waiting write, tried once; Busy leaves it waiting for the retry.
    SwUpdateStateFile::WriteStatus land();
    void wait(const Write& write);
    void runDones();

    QThread m_thread;
    // Lives on m_thread; the writes run in its event loop in the order they were posted.
    std::unique_ptr<QObject> m_context;
    // Touched only on m_thread, or while nothing is queued.
    LockableFile m_file{ QString() };
    std::optional<Write> m_waiting;
    QList<Done> m_dones;
    QElapsedTimer m_waitingSince;
    QTimer* m_retry = nullptr;
    int m_retryMs = 0;
};
