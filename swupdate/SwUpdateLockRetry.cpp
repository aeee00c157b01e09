/*
 * Times the tries at a lock from the outcomes noted here. A held outcome starts the clock, a free
 * one clears clock and back-off, and schedule() arms the timer that emits due.
 */
#include "SwUpdateLockRetry.h"

SwUpdateLockRetry::SwUpdateLockRetry(const SwUpdateIntervals& intervals, QObject* parent)
    : QObject(parent)
    , m_intervals(intervals)
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &SwUpdateLockRetry::due);
}

void SwUpdateLockRetry::note(bool held)
{
    if (!held) {
        m_heldSince.invalidate();
        m_backoff.reset();
    } else if (!m_heldSince.isValid()) {
        m_heldSince.start();
    }
}

bool SwUpdateLockRetry::isHeldTooLong() const
{
    return m_heldSince.isValid() && m_heldSince.elapsed() >= m_intervals.heldRecordWaitMs;
}

void SwUpdateLockRetry::schedule()
{
    if (m_timer.isActive())
        return;
    // After 29600 ms of the 30000 ms limit, a back-off of 1000 ms is cut to 400 ms.
    qint64 wait = m_backoff.next(m_intervals.lockRetryMs, m_intervals.lockRetryMaxMs);
    // On time for the moment the holder stops deciding.
    if (m_heldSince.isValid()) {
        const qint64 left = m_intervals.heldRecordWaitMs - m_heldSince.elapsed();
        if (left > 0)
            wait = qMin(wait, left);
    }
    m_timer.start(int(wait));
}
