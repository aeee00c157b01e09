#pragma once

#include "SwUpdateStateFile.h"
#include "SwUpdateStateWriter.h"

#include <QElapsedTimer>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QThread>

#include <functional>
#include <memory>

// Writes the update state file on a thread of its own, one write after the other in the
// order they were asked for. An upload posts its writes and goes on with the next chunk:
// a disc sync, or ZyrUi holding the file's lock for a moment, no longer holds the chunks.
// The writes go through the one writer of the file: the last state waits for a held lock
// and lands once it is free (a newer state takes the place of a waiting one), but never
// over a state another party wrote that this server has not seen: the upload's state then
// follows only where the controller would take it from there, and is dropped otherwise.
// Nothing is written while an update installation runs (InstallationClaim). An end of an
// upload that cannot be written (no space, no descriptor) is left beside the upload claim
// for ZyrUi to take (UploadClaim::leaveEnd), as is one still waiting for the lock when the
// server ends.
class StateFileWriter
{
public:
    // How long the end waits for the lock to land a state still waiting.
    static constexpr int DefaultExitWaitMs = 2000;

    StateFileWriter();
    // Finishes every posted write first; one still waiting for the lock lands if the lock
    // is let go within the exit wait, and an end is left for ZyrUi otherwise.
    ~StateFileWriter();

    StateFileWriter(const StateFileWriter&) = delete;
    StateFileWriter& operator=(const StateFileWriter&) = delete;

    void setFileName(const QString& path);
    void setExitWait(int ms) { m_exitWaitMs = ms; }
    // What the server read in the file before its next write.
    void see(const QJsonObject& content) const;

    // Queued behind the earlier writes; returns at once. A failed write is not reported.
    // done, if given, runs in receiver's thread once the write is over, or once it has
    // waited for the lock as long as a write waits. settled, if given, runs on the writer's
    // thread once the write has landed, become moot, or been left for ZyrUi.
    void post(const QString& process, const QString& state, const QString& errorReason, bool progressRequired,
              int progressValue, SwUpdateStateFile::Durability durability, QObject* receiver = nullptr,
              std::function<void()> done = {}, std::function<void()> settled = {});
    // Waits for the earlier writes and this one; whether this one reached the file. One that
    // did not get the lock still lands once it is free.
    bool write(const QString& process, const QString& state, const QString& errorReason, bool progressRequired,
               int progressValue, SwUpdateStateFile::Durability durability);
    // Waits until every posted write is done or waits for the lock, so that a read sees them.
    void drain() const;
    // Whether a write waits for the lock.
    bool isWaiting() const;

private:
    struct Done
    {
        QPointer<QObject> receiver;
        std::function<void()> done;
    };

    // On m_thread.
    SwUpdateStateWriter::Decision decide(const QJsonObject& found);
    void tryFailed(SwUpdateStateFile::WriteStatus status);
    void handOver();
    void runDones();
    void runSettled();

    QThread m_thread;
    // Lives on m_thread with the writer; the writes run in its event loop in the order they
    // were posted.
    std::unique_ptr<QObject> m_context;
    SwUpdateStateWriter* m_writer = nullptr;
    // The state of the write that waits, by name.
    QString m_waitingState;
    QJsonObject m_lastLanded;
    QList<Done> m_dones;
    QList<std::function<void()>> m_settled;
    QElapsedTimer m_waitingSince;
    int m_exitWaitMs = DefaultExitWaitMs;
};
