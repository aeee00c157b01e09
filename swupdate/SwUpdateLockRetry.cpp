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
        m_retryMs = 0;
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
    m_retryMs = m_retryMs == 0 ? m_intervals.lockRetryMs
                               : qMax(m_intervals.lockRetryMs, qMin(2 * m_retryMs, m_intervals.lockRetryMaxMs));
    qint64 wait = m_retryMs;
    // On time for the moment the holder stops deciding.
    if (m_heldSince.isValid()) {
        const qint64 left = m_intervals.heldRecordWaitMs - m_heldSince.elapsed();
        if (left > 0)
            wait = qMin(wait, left);
    }
    m_timer.start(int(wait));
}
