#include "StateFileWriter.h"

#include "InstallationClaim.h"
#include "LockableFile.h"
#include "UploadClaim.h"
#include "WsServerLog.h"

#include <utility>

namespace {

bool isUploadState(int state)
{
    return state >= SwUpdateStateFile::UploadInProgress && state <= SwUpdateStateFile::UploadAborted;
}

bool isUploadEnd(int state)
{
    return state >= SwUpdateStateFile::UploadCompleted && state <= SwUpdateStateFile::UploadAborted;
}

bool isStartupCheckState(int state)
{
    return (state >= SwUpdateStateFile::StartupCheck && state <= SwUpdateStateFile::StartupFailed)
        || state == SwUpdateStateFile::Timeout;
}

int stateOf(const QJsonObject& content)
{
    return SwUpdateStateFile::stateFromName(content.value(QStringLiteral("State")).toString());
}

} // namespace

StateFileWriter::StateFileWriter()
    : m_context(std::make_unique<QObject>())
{
    m_writer = new SwUpdateStateWriter(QString(), m_context.get());
    m_writer->setDecide([this](const QJsonObject& found) { return decide(found); });
    QObject::connect(m_writer, &SwUpdateStateWriter::tryFailed, m_context.get(),
                     [this](SwUpdateStateFile::WriteStatus status) { tryFailed(status); });
    QObject::connect(m_writer, &SwUpdateStateWriter::landed, m_context.get(), [this](const QJsonObject& content) {
        m_lastLanded = content;
        runDones();
        runSettled();
    });
    QObject::connect(m_writer, &SwUpdateStateWriter::mooted, m_context.get(), [this] {
        runDones();
        runSettled();
    });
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
            // Progress ends with this server: ZyrUi ends the upload once its claim is gone,
            // and a progress landing after that would show the upload again.
            if (m_writer->isWaiting() && !isUploadEnd(SwUpdateStateFile::stateFromName(m_waitingState))) {
                m_writer->drop();
                runDones();
                runSettled();
                return;
            }
            // The last state of an upload is what ZyrUi goes on from: worth a bounded wait,
            // and an end is left for ZyrUi if even that is not enough.
            QElapsedTimer waited;
            waited.start();
            while (m_writer->isWaiting() && waited.elapsed() < m_exitWaitMs)
                m_writer->land(int(
                    qMax<qint64>(1, qMin<qint64>(LockableFile::DefaultLockWaitMs, m_exitWaitMs - waited.elapsed()))));
            if (m_writer->isWaiting()) {
                qCWarning(lcWsServer) << "StateFileWriter: state file still busy at the end, not written"
                                      << m_waitingState;
                handOver();
            }
        },
        Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
}

void StateFileWriter::setFileName(const QString& path)
{
    QMetaObject::invokeMethod(
        m_context.get(), [this, path] { m_writer->setFileName(path); }, Qt::BlockingQueuedConnection);
}

void StateFileWriter::see(const QJsonObject& content) const
{
    QMetaObject::invokeMethod(
        m_context.get(), [this, content] { m_writer->see(content); }, Qt::BlockingQueuedConnection);
}

void StateFileWriter::post(const QString& process, const QString& state, const QString& errorReason,
                           bool progressRequired, int progressValue, SwUpdateStateFile::Durability durability,
                           QObject* receiver, std::function<void()> done, std::function<void()> settled)
{
    // The receiver outlives the writer's thread (the destructor drains it), and Qt drops
    // what is queued for a receiver that is gone.
    QMetaObject::invokeMethod(
        m_context.get(),
        [this,
         write = SwUpdateStateFile::Record{ process, state, errorReason, progressRequired, progressValue, durability },
         receiver, done = std::move(done), settled = std::move(settled)] {
            if (receiver && done)
                m_dones.append(Done{ receiver, done });
            if (settled)
                m_settled.append(settled);
            // The file is replaced whole: a write still waiting would only be overwritten by
            // this one, and a sync asked for by either is kept.
            SwUpdateStateFile::Record next = write;
            if (m_writer->isWaiting() && m_writer->waiting()->durability == SwUpdateStateFile::Durability::Synced)
                next.durability = SwUpdateStateFile::Durability::Synced;
            if (!m_writer->isWaiting())
                m_waitingSince.start();
            m_waitingState = write.state;
            // An upload's state never lands over an installation's: from its start to its
            // reboot or failure the installation's script and ZyrUi write the file.
            if (InstallationClaim::isRunning()) {
                m_writer->drop();
                runDones();
                runSettled();
                return;
            }
            m_writer->write(next);
        },
        Qt::QueuedConnection);
}

bool StateFileWriter::write(const QString& process, const QString& state, const QString& errorReason,
                            bool progressRequired, int progressValue, SwUpdateStateFile::Durability durability)
{
    const SwUpdateStateFile::Record record{ process, state, errorReason, progressRequired, progressValue, durability };
    bool written = false;
    post(process, state, errorReason, progressRequired, progressValue, durability);
    QMetaObject::invokeMethod(
        m_context.get(),
        [&] {
            // As long as any write waits for the lock; it lands later if that is not enough.
            if (m_writer->isWaiting())
                m_writer->land(LockableFile::DefaultLockWaitMs);
            written = !m_writer->isWaiting() && m_lastLanded == SwUpdateStateWriter::Write::of(record).content();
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
        m_context.get(), [&] { waiting = m_writer->isWaiting(); }, Qt::BlockingQueuedConnection);
    return waiting;
}

// Another party wrote the file since this server last saw it: the upload's state goes on
// only from a state of the upload, as the controller's table allows, or as its end
// that the controller keeps for after a start-up check. Anything else ended the upload.
SwUpdateStateWriter::Decision StateFileWriter::decide(const QJsonObject& found)
{
    const int from = stateOf(found);
    const int to = SwUpdateStateFile::stateFromName(m_waitingState);
    if (!InstallationClaim::isRunning()
        && (isUploadState(from) ? SwUpdateStateFile::mayFollow(from, to)
                                : isStartupCheckState(from) && to == SwUpdateStateFile::UploadCompleted))
        return SwUpdateStateWriter::Decision::keep();
    qCWarning(lcWsServer) << "StateFileWriter: state file changed to" << found.value(QStringLiteral("State")) << "while"
                          << m_waitingState << "waited, dropped";
    return SwUpdateStateWriter::Decision::moot();
}

void StateFileWriter::tryFailed(SwUpdateStateFile::WriteStatus status)
{
    if (status == SwUpdateStateFile::WriteStatus::Failed
        && isUploadEnd(SwUpdateStateFile::stateFromName(m_waitingState))) {
        // No space or no descriptor: ZyrUi takes the end from beside the claim once the
        // claim is gone, and frees the grinder.
        qCWarning(lcWsServer) << "StateFileWriter: cannot write" << m_waitingState << ", leaving it to ZyrUi";
        handOver();
        return;
    }
    // Those waiting for it go on as after any write that waits for a lock.
    if (m_waitingSince.isValid() && m_waitingSince.elapsed() >= LockableFile::DefaultLockWaitMs)
        runDones();
}

// The end goes beside the claim, and the claim with it: ZyrUi takes it from there.
void StateFileWriter::handOver()
{
    if (m_writer->isWaiting() && isUploadEnd(SwUpdateStateFile::stateFromName(m_waitingState)))
        UploadClaim::leaveEnd(m_writer->waiting()->document);
    m_writer->drop();
    runDones();
    runSettled();
}

void StateFileWriter::runDones()
{
    for (const Done& done : std::exchange(m_dones, {})) {
        if (done.receiver)
            QMetaObject::invokeMethod(done.receiver, done.done, Qt::QueuedConnection);
    }
}

void StateFileWriter::runSettled()
{
    m_waitingSince.invalidate();
    for (const std::function<void()>& settled : std::exchange(m_settled, {}))
        settled();
}
