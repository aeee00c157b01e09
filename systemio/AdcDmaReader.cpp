#include "AdcDmaReader.h"

#include "RootPath.h"
#include "SystemIoLog.h"

#include <QElapsedTimer>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace SystemIo {

AdcDmaReader::AdcDmaReader(QObject* parent, StopSignal::EventFdFunction makeEventFd)
    : QThread(parent)
    , m_stop(makeEventFd)
{
}

AdcDmaReader::~AdcDmaReader()
{
    stopThread();
}

void AdcDmaReader::create(const QString& deviceFileName, std::function<void()> blockStart,
                          std::function<void(int)> sample)
{
    if (isRunning())
        qCInfo(lcSystemIo) << "AdcDmaReader::create() try stopping thread" << objectName();
    // Also after a thread that ended by itself: its last reads are over before the
    // callbacks change.
    stopThread();
    m_deviceFileName = deviceFileName;
    m_blockStart = std::move(blockStart);
    m_sample = std::move(sample);
    if (!m_deviceFileName.isEmpty())
        start(QThread::TimeCriticalPriority);
}

void AdcDmaReader::disable()
{
    create(
        QString(), [] {}, [](int) {});
}

void AdcDmaReader::stopThread()
{
    m_stop.request();
    wait();
    m_stop.reset();
}

void AdcDmaReader::run()
{
    qCInfo(lcSystemIo) << "AdcDmaReader::run() thread started" << objectName();
    const QByteArray path = Runel::rootedPath(m_deviceFileName).toLocal8Bit();
    // Non-blocking, so that a device (or a FIFO without writer) that gives nothing never
    // holds the thread: the loop waits in poll() beside the stop signal instead.
    const int fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        qCCritical(lcSystemIo) << "AdcDmaReader::run() can't open file" << m_deviceFileName << std::strerror(error);
        emit openDmaDeviceFileFailed();
    } else {
        unsigned char block[BlockBytes];
        pollfd fds[2] = { { m_stop.fd(), POLLIN, 0 }, { fd, POLLIN, 0 } };
        // Without an eventfd nothing wakes poll() for a stop: it has to time out.
        const int waitMs = m_stop.canWake() ? -1 : StopPollMs;
        bool idle = false;
        bool idleLogged = false;
        bool pollErrorLogged = false;

        QElapsedTimer window;
        QElapsedTimer pass;
        window.start();
        pass.start();
        qint64 loops = 0;
        qint64 samples = 0;
        qint64 minPassMs = -1;
        qint64 maxPassMs = 0;
        int firstSample = 0;

        while (!m_stop.isRequested()) {
            // After an empty read only the stop signal is watched: a FIFO without writer
            // stays readable (end of file) and would spin.
            const int restMs = waitMs < 0 ? m_idleBackoffMs.load() : std::min(m_idleBackoffMs.load(), waitMs);
            const int timeoutMs = idle ? restMs : waitMs;
            const int ready = m_poll ? m_poll(fds, idle ? 1 : 2, timeoutMs) : ::poll(fds, idle ? 1 : 2, timeoutMs);
            if (ready < 0) {
                const int error = errno;
                if (error == EINTR)
                    continue;
                // Samples must not stop for good over a passing fault: rest, then retry.
                if (!pollErrorLogged)
                    qCWarning(lcSystemIo) << "AdcDmaReader::run() poll failed on" << m_deviceFileName
                                          << std::strerror(error) << "- retrying";
                pollErrorLogged = true;
                m_stop.waitFor(restMs);
                continue;
            }
            if (pollErrorLogged)
                qCInfo(lcSystemIo) << "AdcDmaReader::run() poll works again" << objectName();
            pollErrorLogged = false;
            if (m_stop.isRequested())
                break;
            // Only the stop look-out timed out; after a rest the device is read again.
            if (ready == 0 && !idle)
                continue;
            idle = false;
            const ssize_t n = ::read(fd, block, sizeof block);
            // Taken before the callbacks run: they may change errno.
            const int readError = n < 0 ? errno : 0;
            if (n < 0 && (readError == EAGAIN || readError == EINTR))
                continue;
            m_blockStart();
            if (n > 0) {
                const int count = int(n) / 2;
                for (int i = 0; i < count; ++i)
                    m_sample(int(block[2 * i]) | (int(block[2 * i + 1]) << 8));
                if (count > 0)
                    firstSample = int(block[0]) | (int(block[1]) << 8);
                samples += count;
                if (idleLogged)
                    qCInfo(lcSystemIo) << "AdcDmaReader::run() samples arrive again" << objectName();
                idleLogged = false;
            } else {
                if (!idleLogged)
                    qCWarning(lcSystemIo) << "AdcDmaReader::run() no samples from" << m_deviceFileName
                                          << (n < 0 ? std::strerror(readError) : "end of file");
                idleLogged = true;
                idle = true;
            }

            ++loops;
            const qint64 passMs = pass.restart();
            if (minPassMs < 0 || passMs < minPassMs)
                minPassMs = passMs;
            if (passMs > maxPassMs)
                maxPassMs = passMs;
            const qint64 windowMs = window.elapsed();
            if (windowMs >= 1000) {
                qCDebug(lcSystemIo) << "SampleRate:" << objectName() << windowMs << "ms" << minPassMs << "ms min"
                                    << maxPassMs << "ms max" << loops << "loops" << samples << "cnt"
                                    << samples * 1000 / windowMs << "bytes/sec" << firstSample << "ADC"
                                    << firstSample * 2.5 / 65535 << "V";
                window.restart();
                loops = 0;
                samples = 0;
                minPassMs = -1;
                maxPassMs = 0;
            }
        }
        ::close(fd);
    }
    qCInfo(lcSystemIo) << "AdcDmaReader::run() thread finished" << objectName();
    m_stop.markFinished();
}

} // namespace SystemIo
