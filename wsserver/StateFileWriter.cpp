#include "StateFileWriter.h"

#include "InstallationClaim.h"
#include "WsServerLog.h"

#include <utility>

namespace {

// A held lock is tried again after the first, then each time twice as late up to the second.
constexpr int FirstRetryMs = 20;
constexpr int LastRetryMs = 250;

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
            if (m_waiting)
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
            SwUpdateStateFile::WriteStatus status = land();
            // As long as any write waits for the lock; it lands later if that is not enough.
            if (status == SwUpdateStateFile::WriteStatus::Busy && m_file.lock()) {
                m_file.unlock();
                m_retry->stop();
                status = land();
            }
            written = status == SwUpdateStateFile::WriteStatus::Written;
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
void StateFileWriter::wait(const Write& write)
{
    const bool synced = (m_waiting && m_waiting->durability == SwUpdateStateFile::Durability::Synced)
        || write.durability == SwUpdateStateFile::Durability::Synced;
    m_waiting = write;
    if (synced)
        m_waiting->durability = SwUpdateStateFile::Durability::Synced;
    if (!m_waitingSince.isValid())
        m_waitingSince.start();
}

SwUpdateStateFile::WriteStatus StateFileWriter::land()
{
    if (!m_waiting)
        return SwUpdateStateFile::WriteStatus::Written;
    // An upload's state never lands over an installation's: from its start to its reboot or
    // failure the installation's script and ZyrUi write the file. Asked at the write itself,
    // so that a write posted before the installation began is dropped too.
    SwUpdateStateFile::WriteStatus status = SwUpdateStateFile::WriteStatus::Failed;
    if (!InstallationClaim::isRunning()) {
        const Write& next = *m_waiting;
        status = SwUpdateStateFile::tryWrite(m_file, next.process, next.state, next.errorReason, next.progressRequired,
                                             next.progressValue, next.durability);
    }
    if (status == SwUpdateStateFile::WriteStatus::Busy) {
        if (m_retryMs == 0)
            qCWarning(lcWsServer) << "StateFileWriter: state file busy, writing" << m_waiting->state
                                  << "once it is free";
        m_retryMs = m_retryMs == 0 ? FirstRetryMs : qMin(2 * m_retryMs, LastRetryMs);
        if (!m_retry->isActive())
            m_retry->start(m_retryMs);
        // Those waiting for it go on as after any write that waits for a lock.
        if (m_waitingSince.elapsed() >= LockableFile::DefaultLockWaitMs)
            runDones();
        return status;
    }
    if (m_retryMs != 0 && status == SwUpdateStateFile::WriteStatus::Written)
        qCInfo(lcWsServer) << "StateFileWriter: state file free, written" << m_waiting->state;
    m_waiting.reset();
    m_waitingSince.invalidate();
    m_retryMs = 0;
    runDones();
    return status;
}

void StateFileWriter::runDones()
{
    for (const Done& done : std::exchange(m_dones, {})) {
        if (done.receiver)
            QMetaObject::invokeMethod(done.receiver, done.done, Qt::QueuedConnection);
    }
}
