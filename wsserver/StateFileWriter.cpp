#include "StateFileWriter.h"

#include "InstallationClaim.h"

namespace {

// An upload's state never lands over an installation's: from its start to its reboot or
// failure the installation's script and ZyrUi write the file. Asked at the write itself,
// so that a write posted before the installation began is dropped too.
bool writeUnlessInstalling(LockableFile& file, const QString& process, const QString& state, const QString& errorReason,
                           bool progressRequired, int progressValue, SwUpdateStateFile::Durability durability)
{
    if (InstallationClaim::isRunning())
        return false;
    return SwUpdateStateFile::write(file, process, state, errorReason, progressRequired, progressValue, durability);
}

} // namespace

StateFileWriter::StateFileWriter()
    : m_context(std::make_unique<QObject>())
{
    m_thread.setObjectName(QStringLiteral("StateFileWriter"));
    m_context->moveToThread(&m_thread);
    m_thread.start();
}

StateFileWriter::~StateFileWriter()
{
    drain();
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
        [this, process, state, errorReason, progressRequired, progressValue, durability, receiver,
         done = std::move(done)] {
            writeUnlessInstalling(m_file, process, state, errorReason, progressRequired, progressValue, durability);
            if (receiver && done)
                QMetaObject::invokeMethod(receiver, done, Qt::QueuedConnection);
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
            written = writeUnlessInstalling(m_file, process, state, errorReason, progressRequired, progressValue,
                                            durability);
        },
        Qt::BlockingQueuedConnection);
    return written;
}

void StateFileWriter::drain() const
{
    QMetaObject::invokeMethod(
        m_context.get(), [] {}, Qt::BlockingQueuedConnection);
}
