#include "StopSignal.h"

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <ctime>
#include <linux/futex.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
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
    // A waiter that checked the flag before this but has not slept yet finds the word
    // changed and does not sleep.
    m_futexWord.store(1, std::memory_order_release);
    ::syscall(SYS_futex, reinterpret_cast<int*>(&m_futexWord), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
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
    m_futexWord.store(0, std::memory_order_release);
}

bool StopSignal::waitFor(int ms) const
{
    return waitUntil(std::chrono::steady_clock::now() + std::chrono::milliseconds(ms));
}

bool StopSignal::waitUntil(std::chrono::steady_clock::time_point deadline) const
{
    // The steady clock is CLOCK_MONOTONIC, the clock of an absolute futex wait.
    const auto since = deadline.time_since_epoch();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since);
    timespec until{};
    until.tv_sec = time_t(seconds.count());
    until.tv_nsec = long(std::chrono::duration_cast<std::chrono::nanoseconds>(since - seconds).count());
    while (!isRequested()) {
        const long result = ::syscall(SYS_futex, reinterpret_cast<int*>(&m_futexWord), FUTEX_WAIT_BITSET_PRIVATE, 0,
                                      &until, nullptr, FUTEX_BITSET_MATCH_ANY);
        if (result != 0 && errno == ETIMEDOUT)
            return isRequested();
        // Woken, the word already changed, or a signal: look again.
    }
    return true;
}

} // namespace SystemIo
