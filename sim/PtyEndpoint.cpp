#include "PtyEndpoint.h"

#include "SimLog.h"

#include <QSocketNotifier>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

PtyEndpoint::PtyEndpoint(QObject* parent)
    : QObject(parent)
{
}

PtyEndpoint::~PtyEndpoint()
{
    close();
}

bool PtyEndpoint::open()
{
    if (isOpen())
        return true;

    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (master < 0) {
        qCCritical(lcSim) << "PtyEndpoint::open() posix_openpt failed:" << std::strerror(errno);
        return false;
    }
    if (::grantpt(master) != 0 || ::unlockpt(master) != 0) {
        qCCritical(lcSim) << "PtyEndpoint::open() cannot unlock the pty:" << std::strerror(errno);
        ::close(master);
        return false;
    }
    char name[128] = {};
    if (::ptsname_r(master, name, sizeof name) != 0) {
        qCCritical(lcSim) << "PtyEndpoint::open() no slave name:" << std::strerror(errno);
        ::close(master);
        return false;
    }

    // The terminal settings of the pair live with the slave; setting them through the
    // master makes the line raw before anyone opens the slave.
    termios tio{};
    if (::tcgetattr(master, &tio) == 0) {
        ::cfmakeraw(&tio);
        tio.c_cflag |= CLOCAL | CREAD;
        tio.c_cflag &= ~CRTSCTS;
        tio.c_iflag &= ~(IXON | IXOFF | IXANY);
        ::tcsetattr(master, TCSANOW, &tio);
    }

    m_heldSlave = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (m_heldSlave < 0)
        qCWarning(lcSim) << "PtyEndpoint::open() cannot hold the slave open:" << std::strerror(errno);
    ::fcntl(master, F_SETFD, FD_CLOEXEC);

    m_master = master;
    m_readFailed = false;
    m_slavePath = QString::fromLocal8Bit(name);
    m_readNotifier = std::make_unique<QSocketNotifier>(m_master, QSocketNotifier::Read);
    connect(m_readNotifier.get(), &QSocketNotifier::activated, this, &PtyEndpoint::readMaster);
    m_writeNotifier = std::make_unique<QSocketNotifier>(m_master, QSocketNotifier::Write);
    m_writeNotifier->setEnabled(false);
    connect(m_writeNotifier.get(), &QSocketNotifier::activated, this, &PtyEndpoint::writeMaster);
    return true;
}

void PtyEndpoint::close()
{
    // The notifiers go before the descriptor they watch.
    m_readNotifier.reset();
    m_writeNotifier.reset();
    if (m_heldSlave >= 0)
        ::close(m_heldSlave);
    m_heldSlave = -1;
    if (m_master >= 0)
        ::close(m_master);
    m_master = -1;
    m_output.clear();
}

QString PtyEndpoint::heldSlavePath() const
{
    if (m_heldSlave < 0)
        return QString();
    return QStringLiteral("/proc/%1/fd/%2").arg(::getpid()).arg(m_heldSlave);
}

void PtyEndpoint::write(const QByteArray& bytes)
{
    if (!isOpen() || bytes.isEmpty())
        return;
    // Nobody has read the line for a long time: what waits is stale anyway.
    if (m_output.size() > MaxPendingOutput)
        m_output.clear();
    m_output.append(bytes);
    writeMaster();
}

void PtyEndpoint::writeMaster()
{
    while (!m_output.isEmpty()) {
        const ssize_t n = ::write(m_master, m_output.constData(), size_t(m_output.size()));
        if (n > 0) {
            m_output.remove(0, int(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        // The slave's input queue is full (nobody reads it): try again when it drains.
        break;
    }
    if (m_writeNotifier)
        m_writeNotifier->setEnabled(!m_output.isEmpty());
}

int PtyEndpoint::unreadInput() const
{
    int waiting = 0;
    return m_master >= 0 && ::ioctl(m_master, FIONREAD, &waiting) == 0 ? waiting : 0;
}

void PtyEndpoint::resumeReading()
{
    if (m_readNotifier && !m_readFailed && !m_readNotifier->isEnabled())
        readMaster();
}

void PtyEndpoint::readMaster()
{
    char buffer[4096];
    QByteArray bytes;
    int budget = m_readBudget ? m_readBudget() : int(sizeof buffer) * 1024;
    for (;;) {
        const int want = qMin(int(sizeof buffer), budget - bytes.size());
        if (want <= 0)
            break;
        const ssize_t n = ::read(m_master, buffer, size_t(want));
        if (n > 0) {
            bytes.append(buffer, int(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            // Without a slave held open the master reports a hang-up after every close.
            qCWarning(lcSim) << "PtyEndpoint::readMaster()" << std::strerror(errno);
            m_readFailed = true;
        }
        break;
    }
    // A full buffer: the bytes stay in the pty, whose writer meets a full line.
    if (m_readNotifier)
        m_readNotifier->setEnabled(!m_readFailed && bytes.size() < budget);
    if (!bytes.isEmpty())
        emit received(bytes);
}
