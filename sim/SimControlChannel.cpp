/*
 * Reads command lines from one non-blocking descriptor whenever the event loop reports it
 * readable, runs each through the SimControl and prints the reply. openFifo() prepares a FIFO and
 * hands its read end to watchDescriptor(), which also takes an open descriptor directly; a channel
 * watches one descriptor in its life. Text gathers in m_pending, so a line may arrive in pieces.
 */
#include "SimControlChannel.h"

#include "SimControl.h"
#include "SimLog.h"

#include <QFile>
#include <QSocketNotifier>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

SimControlChannel::SimControlChannel(SimControl* control, QObject* parent)
    : QObject(parent)
    , m_control(control)
{
}

SimControlChannel::~SimControlChannel()
{
    // The notifier goes before the descriptor it watches.
    m_notifier.reset();
    if (m_ownsFd && m_fd >= 0)
        ::close(m_fd);
    if (m_fifoKeeper >= 0)
        ::close(m_fifoKeeper);
    // The path is set only once openFifo() has opened the FIFO, so a file that it refused stays on
    // disk; a FIFO that existed before is removed too.
    if (!m_fifoPath.isEmpty())
        QFile::remove(m_fifoPath);
}

bool SimControlChannel::watchDescriptor(int fd)
{
    if (fd < 0 || m_fd >= 0)
        return false;
    m_fd = fd;
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    m_notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &SimControlChannel::readAvailable);
    return true;
}

bool SimControlChannel::openFifo(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat info
    { };
    if (::stat(name.constData(), &info) == 0 && !S_ISFIFO(info.st_mode)) {
        qCCritical(lcSim) << "SimControlChannel::openFifo()" << path << "exists and is no FIFO";
        return false;
    }
    if (::mkfifo(name.constData(), 0600) != 0 && errno != EEXIST) {
        qCCritical(lcSim) << "SimControlChannel::openFifo() mkfifo" << path << std::strerror(errno);
        return false;
    }
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        qCCritical(lcSim) << "SimControlChannel::openFifo() open" << path << std::strerror(errno);
        return false;
    }
    // Opened after the read end, because a non-blocking open for writing fails with ENXIO while
    // the FIFO has no reader.
    m_fifoKeeper = ::open(name.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    m_fifoPath = path;
    m_ownsFd = true;
    return watchDescriptor(fd);
}

void SimControlChannel::readAvailable()
{
    char buffer[1024];
    for (;;) {
        const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
        if (n > 0) {
            m_pending.append(buffer, int(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
            // End of stdin: no more commands from there, the simulator keeps running.
            m_notifier->setEnabled(false);
        }
        break;
    }

    // Complete lines run, a remainder waits: "state\nhe" executes "state" and keeps "he" for the
    // next read.
    int end;
    while ((end = m_pending.indexOf('\n')) >= 0) {
        const QString line = QString::fromUtf8(m_pending.left(end)).trimmed();
        m_pending.remove(0, end + 1);
        if (line.isEmpty())
            continue;
        const QString reply = m_control->execute(line);
        std::fprintf(stdout, "reply %s\n", reply.toUtf8().constData());
        // Into a pipe stdout is block-buffered; without the flush a program waiting for the reply
        // would not see it yet.
        std::fflush(stdout);
    }
}
