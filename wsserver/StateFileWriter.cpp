#include "StateFileWriter.h"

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
                           bool progressRequired, int progressValue, SwUpdateStateFile::Durability durability)
{
    QMetaObject::invokeMethod(
        m_context.get(),
        [this, process, state, errorReason, progressRequired, progressValue, durability] {
            SwUpdateStateFile::write(m_file, process, state, errorReason, progressRequired, progressValue, durability);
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
            written = SwUpdateStateFile::write(m_file, process, state, errorReason, progressRequired, progressValue,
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
