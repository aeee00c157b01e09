#include "StopSignal.h"

#include <chrono>
#include <cstdint>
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
    {
        // Under the lock: a waiter between its check and its wait cannot miss the change.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_requested.store(true, std::memory_order_release);
    }
    m_condition.notify_all();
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
    return waitUntil(std::chrono::steady_clock::now() + std::chrono::milliseconds(ms));
}

bool StopSignal::waitUntil(std::chrono::steady_clock::time_point deadline) const
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_condition.wait_until(lock, deadline, [this] { return isRequested(); });
}

} // namespace SystemIo
