#pragma once

#include <atomic>
#include <chrono>

namespace SystemIo {

// Cooperative stop of a worker thread: a flag the loop checks, an eventfd that wakes it
// from poll() at once, so a stop never has to wait out a blocking read, and a futex word
// that ends a plain wait at once. A thread that only rests between reads waits on the
// futex: one system call per rest, as cheap as a plain sleep, where a condition variable
// costs a second one to hand its mutex back at every wake-up.
class StopSignal
{
public:
    using EventFdFunction = int (*)(unsigned int, int);

    // makeEventFd stands in for eventfd() where its failure is to be played.
    explicit StopSignal(EventFdFunction makeEventFd = nullptr);
    ~StopSignal();
    StopSignal(const StopSignal&) = delete;
    StopSignal& operator=(const StopSignal&) = delete;

    void request();
    // Called by the thread as its last step: what it wrote is visible to reset().
    void markFinished() { m_finished.store(true, std::memory_order_release); }
    bool isRequested() const { return m_requested.load(std::memory_order_acquire); }
    // Only while no thread waits: a new run starts unstopped.
    void reset();

    // Readable once a stop is requested; for poll() beside the device. Below 0 when no
    // eventfd could be made: poll() then ignores it and the waiter has to time out.
    int fd() const { return m_fd; }
    bool canWake() const { return m_fd >= 0; }
    // Waits up to ms; true when a stop is requested.
    bool waitFor(int ms) const;
    // Waits until the time; true when a stop is requested.
    bool waitUntil(std::chrono::steady_clock::time_point deadline) const;

private:
    std::atomic<bool> m_requested{ false };
    // 0 while no stop is requested; waiters sleep on it.
    mutable std::atomic<int> m_futexWord{ 0 };
    std::atomic<bool> m_finished{ false };
    int m_fd = -1;
};

} // namespace SystemIo
