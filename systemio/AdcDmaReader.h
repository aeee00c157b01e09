#pragma once

#include "StopSignal.h"

#include <QString>
#include <QThread>

#include <atomic>
#include <functional>

#include <poll.h>

namespace SystemIo {

// Reads the ADC's buffered sample stream (unsigned 16-bit little-endian, the enabled
// channels interleaved scan by scan) in small blocks on a time-critical thread and hands
// every sample to a callback.
class AdcDmaReader : public QThread
{
    Q_OBJECT

public:
    static constexpr int BlockBytes = 200;
    // Without an eventfd to wake it, the loop looks for a stop at least this often.
    static constexpr int StopPollMs = 100;

    using PollFunction = std::function<int(pollfd*, nfds_t, int)>;

    // makeEventFd stands in for eventfd() where its failure is to be played.
    explicit AdcDmaReader(QObject* parent = nullptr, StopSignal::EventFdFunction makeEventFd = nullptr);
    ~AdcDmaReader() override;

    // Stops a running reader, takes the new device (an absolute path under the root) and
    // callbacks and starts again; an empty name leaves it stopped.
    void create(const QString& deviceFileName, std::function<void()> blockStart, std::function<void(int)> sample);
    void disable();

    // Returns once the thread has ended; harmless when it does not run.
    void stopThread();

    QString deviceFileName() const { return m_deviceFileName; }
    // How long the loop rests after an empty read or end of file before it reads again.
    void setIdleBackoffMs(int ms) { m_idleBackoffMs = ms; }
    // Stands in for poll() in the loop where its failures are to be played; only while
    // the thread does not run.
    void setPollFunction(PollFunction poll) { m_poll = std::move(poll); }

signals:
    void openDmaDeviceFileFailed();

protected:
    void run() override;

private:
    QString m_deviceFileName;
    std::function<void()> m_blockStart;
    std::function<void(int)> m_sample;
    StopSignal m_stop;
    std::atomic<int> m_idleBackoffMs{ 100 };
    PollFunction m_poll;
};

} // namespace SystemIo
