#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

// How long this thread's event loop was kept from running, told by a short probe timer. On a
// busy machine a timer under test fires late by as much: a test of a timer's own timing
// bounds its lateness by a margin plus lateMs(), not by the margin alone. Gaps of the
// probe up to the margin of ordinary jitter count nothing.
class LoopLateness : public QObject
{
public:
    static constexpr int ProbeMs = 5;
    static constexpr int JitterMs = 10;

    LoopLateness()
    {
        m_probe.setTimerType(Qt::PreciseTimer);
        m_probe.setInterval(ProbeMs);
        connect(&m_probe, &QTimer::timeout, this, [this] {
            const qint64 now = m_clock.elapsed();
            m_lateMs += late(now);
            m_lastMs = now;
        });
        m_clock.start();
        m_probe.start();
    }

    // Counts from now on.
    void restart()
    {
        m_lateMs = 0;
        m_lastMs = m_clock.elapsed();
    }

    qint64 lateMs() const { return m_lateMs + late(m_clock.elapsed()); }

private:
    qint64 late(qint64 now) const
    {
        const qint64 gap = now - m_lastMs - ProbeMs;
        return gap > JitterMs ? gap : 0;
    }

    QTimer m_probe;
    QElapsedTimer m_clock;
    qint64 m_lateMs = 0;
    qint64 m_lastMs = 0;
};
