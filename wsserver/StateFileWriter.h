#pragma once

#include "LockableFile.h"
#include "SwUpdateStateFile.h"

#include <QObject>
#include <QString>
#include <QThread>

#include <functional>
#include <memory>

// Writes the update state file on a thread of its own, one write after the other in the
// order they were asked for. An upload posts its writes and goes on with the next chunk:
// a disc sync, or ZyrUi holding the file's lock for a moment, no longer holds the chunks.
// Nothing is written while an update installation runs (InstallationClaim).
class StateFileWriter
{
public:
    StateFileWriter();
    // Finishes every posted write first.
    ~StateFileWriter();

    StateFileWriter(const StateFileWriter&) = delete;
    StateFileWriter& operator=(const StateFileWriter&) = delete;

    void setFileName(const QString& path);

    // Queued behind the earlier writes; returns at once. A failed write is not reported.
    // done, if given, runs in receiver's thread once the write is over.
    void post(const QString& process, const QString& state, const QString& errorReason, bool progressRequired,
              int progressValue, SwUpdateStateFile::Durability durability, QObject* receiver = nullptr,
              std::function<void()> done = {});
    // Waits for the earlier writes and this one; whether this one reached the file.
    bool write(const QString& process, const QString& state, const QString& errorReason, bool progressRequired,
               int progressValue, SwUpdateStateFile::Durability durability);
    // Waits until every posted write is done, so that a read sees them.
    void drain() const;

private:
    QThread m_thread;
    // Lives on m_thread; the writes run in its event loop in the order they were posted.
    std::unique_ptr<QObject> m_context;
    // Touched only on m_thread, or while nothing is queued.
    LockableFile m_file{ QString() };
};
