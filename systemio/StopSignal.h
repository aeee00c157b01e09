#pragma once

#include <atomic>

namespace SystemIo {

// Cooperative stop of a worker thread: a flag the loop checks and an eventfd that wakes it
// from poll() at once, so a stop never has to wait out a blocking read or a poll period.
class StopSignal
{
public:
    StopSignal();
    ~StopSignal();
    StopSignal(const StopSignal&) = delete;
    StopSignal& operator=(const StopSignal&) = delete;

    void request();
    // Called by the thread as its last step: what it wrote is visible to reset().
    void markFinished() { m_finished.store(true, std::memory_order_release); }
    bool isRequested() const { return m_requested.load(std::memory_order_acquire); }
    // Only while no thread waits: a new run starts unstopped.
    void reset();

    // Readable once a stop is requested; for poll() beside the device.
    int fd() const { return m_fd; }
    // Waits up to ms; true when a stop is requested.
    bool waitFor(int ms) const;

private:
    std::atomic<bool> m_requested{ false };
    std::atomic<bool> m_finished{ false };
    int m_fd = -1;
};

} // namespace SystemIo
