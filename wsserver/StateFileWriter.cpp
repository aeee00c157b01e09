#include "StateFileWriter.h"

#include "InstallationClaim.h"
#include "WsServerLog.h"

#include <utility>

namespace {

// A held lock is tried again after the first, then each time twice as late up to the second.
constexpr int FirstRetryMs = 20;
constexpr int LastRetryMs = 250;

bool isUploadState(int state)
{
    return state >= SwUpdateStateFile::UploadInProgress && state <= SwUpdateStateFile::UploadAborted;
}

bool isStartupCheckState(int state)
{
    return (state >= SwUpdateStateFile::StartupCheck && state <= SwUpdateStateFile::StartupFailed)
        || state == SwUpdateStateFile::Timeout;
}

} // namespace

StateFileWriter::StateFileWriter()
    : m_context(std::make_unique<QObject>())
{
    m_retry = new QTimer(m_context.get());
    m_retry->setSingleShot(true);
    QObject::connect(m_retry, &QTimer::timeout, m_context.get(), [this] { land(); });
    m_thread.setObjectName(QStringLiteral("StateFileWriter"));
    m_context->moveToThread(&m_thread);
    m_thread.start();
}

StateFileWriter::~StateFileWriter()
{
    drain();
    QMetaObject::invokeMethod(
        m_context.get(),
        [this] {
            m_retry->stop();
            // The last state of an upload is what ZyrUi goes on from: worth a bounded wait.
            if (m_waiting && land(m_exitWaitMs) == SwUpdateStateFile::WriteStatus::Busy)
                qCWarning(lcWsServer) << "StateFileWriter: state file still busy at the end, not written"
                                      << m_waiting->state;
            m_retry->stop();
        },
        Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
}

void StateFileWriter::setFileName(const QString& path)
{
    drain();
    m_file.setFileName(path);
}

void StateFileWriter::post(const QString& process, const QString& state, const QString& errorReason,
                           bool progressRequired, int progressValue, SwUpdateStateFile::Durability durability,
                           QObject* receiver, std::function<void()> done)
{
    // The receiver outlives the writer's thread (the destructor drains it), and Qt drops
    // what is queued for a receiver that is gone.
    QMetaObject::invokeMethod(
        m_context.get(),
        [this, write = Write{ process, state, errorReason, progressRequired, progressValue, durability }, receiver,
         done = std::move(done)] {
            if (receiver && done)
                m_dones.append(Done{ receiver, done });
            wait(write);
            land();
        },
        Qt::QueuedConnection);
}

bool StateFileWriter::write(const QString& process, const QString& state, const QString& errorReason,
                            bool progressRequired, int progressValue, SwUpdateStateFile::Durability durability)
{
    bool written = false;
    QMetaObject::invokeMethod(
        m_context.get(),
        [&] {
            wait(Write{ process, state, errorReason, progressRequired, progressValue, durability });
            // As long as any write waits for the lock; it lands later if that is not enough.
            m_retry->stop();
            written = land(LockableFile::DefaultLockWaitMs) == SwUpdateStateFile::WriteStatus::Written;
        },
        Qt::BlockingQueuedConnection);
    return written;
}

void StateFileWriter::drain() const
{
    QMetaObject::invokeMethod(
        m_context.get(), [] {}, Qt::BlockingQueuedConnection);
}

bool StateFileWriter::isWaiting() const
{
    bool waiting = false;
    QMetaObject::invokeMethod(
        m_context.get(), [&] { waiting = m_waiting.has_value(); }, Qt::BlockingQueuedConnection);
    return waiting;
}

// The file is replaced whole: a write still waiting would only be overwritten by this one.
// It was made over what the file held when the first of them was made.
void StateFileWriter::wait(const Write& write)
{
    const bool synced = (m_waiting && m_waiting->durability == SwUpdateStateFile::Durability::Synced)
        || write.durability == SwUpdateStateFile::Durability::Synced;
    if (!m_waiting)
        SwUpdateStateFile::readUnlocked(m_file.fileName(), &m_madeOver);
    m_waiting = write;
    if (synced)
        m_waiting->durability = SwUpdateStateFile::Durability::Synced;
    if (!m_waitingSince.isValid())
        m_waitingSince.start();
}

SwUpdateStateFile::WriteStatus StateFileWriter::land(int lockWaitMs)
{
    if (!m_waiting)
        return SwUpdateStateFile::WriteStatus::Written;
    // An upload's state never lands over an installation's: from its start to its reboot or
    // failure the installation's script and ZyrUi write the file. Asked at the write itself,
    // so that a write posted before the installation began is dropped too.
    SwUpdateStateFile::WriteStatus status = SwUpdateStateFile::WriteStatus::Failed;
    if (!InstallationClaim::isRunning())
        status = writeIfStillWanted(lockWaitMs);
    if (status == SwUpdateStateFile::WriteStatus::Busy) {
        if (!m_backoff.isBackingOff())
            qCWarning(lcWsServer) << "StateFileWriter: state file busy, writing" << m_waiting->state
                                  << "once it is free";
        if (!m_retry->isActive())
            m_retry->start(m_backoff.next(FirstRetryMs, LastRetryMs));
        // Those waiting for it go on as after any write that waits for a lock.
        if (m_waitingSince.elapsed() >= LockableFile::DefaultLockWaitMs)
            runDones();
        return status;
    }
    if (m_backoff.isBackingOff() && status == SwUpdateStateFile::WriteStatus::Written)
        qCInfo(lcWsServer) << "StateFileWriter: state file free, written" << m_waiting->state;
    m_waiting.reset();
    m_waitingSince.invalidate();
    m_backoff.reset();
    runDones();
    return status;
}

SwUpdateStateFile::WriteStatus StateFileWriter::writeIfStillWanted(int lockWaitMs)
{
    m_file.setLockWait(lockWaitMs);
    if (!(lockWaitMs > 0 ? m_file.lock() : m_file.tryLock()))
        return SwUpdateStateFile::WriteStatus::Busy;
    if (!isStillWanted()) {
        m_file.unlock();
        return SwUpdateStateFile::WriteStatus::Failed;
    }
    return SwUpdateStateFile::writeHeld(m_file, *m_waiting);
}

bool StateFileWriter::isStillWanted() const
{
    QJsonObject now;
    SwUpdateStateFile::readUnlocked(m_file.fileName(), &now);
    if (now == m_madeOver)
        return true;
    // Another party wrote the file after the waiting state was made: the upload's state goes
    // on only from a state of the upload, as the controller's table allows, or as its end
    // that the controller keeps for after a start-up check. Anything else ended the upload.
    const QString nowState = now.value(QStringLiteral("State")).toString();
    const int from = SwUpdateStateFile::stateFromName(nowState);
    const int to = SwUpdateStateFile::stateFromName(m_waiting->state);
    if (isUploadState(from) ? SwUpdateStateFile::mayFollow(from, to)
                            : isStartupCheckState(from) && to == SwUpdateStateFile::UploadCompleted)
        return true;
    qCWarning(lcWsServer) << "StateFileWriter: state file changed to" << nowState << "while" << m_waiting->state
                          << "waited, dropped";
    return false;
}

void StateFileWriter::runDones()
{
    for (const Done& done : std::exchange(m_dones, {})) {
        if (done.receiver)
            QMetaObject::invokeMethod(done.receiver, done.done, Qt::QueuedConnection);
    }
}
