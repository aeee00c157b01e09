#include "StopSignal.h"

#include <cerrno>
#include <cstdint>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace SystemIo {

StopSignal::StopSignal(EventFdFunction makeEventFd)
    : m_fd((makeEventFd ? makeEventFd : &::eventfd)(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
}

StopSignal::~StopSignal()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

void StopSignal::request()
{
    m_requested.store(true, std::memory_order_release);
    const uint64_t one = 1;
    if (m_fd >= 0)
        (void)!::write(m_fd, &one, sizeof one);
}

void StopSignal::reset()
{
    m_finished.exchange(false, std::memory_order_acq_rel);
    uint64_t count = 0;
    if (m_fd >= 0)
        (void)!::read(m_fd, &count, sizeof count);
    m_requested.store(false, std::memory_order_release);
}

bool StopSignal::waitFor(int ms) const
{
    if (isRequested())
        return true;
    pollfd pfd{ m_fd, POLLIN, 0 };
    while (::poll(&pfd, 1, ms) < 0 && errno == EINTR) { }
    return isRequested();
}

} // namespace SystemIo
