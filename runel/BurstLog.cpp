/*
 * Turns a run of events into one report at its start, spaced reports while it lasts and one at its
 * end. Each event restarts a single-shot timer, whose timeout ends the run.
 */
#include "BurstLog.h"

namespace Runel {

BurstLog::BurstLog(int kinds, Report report)
    : m_report(std::move(report))
    , m_counts(kinds, 0)
{
    m_quiet.setSingleShot(true);
    m_quiet.setInterval(DefaultQuietMs);
    m_quiet.callOnTimeout([this] { end(); });
}

void BurstLog::note(int kind)
{
    const bool began = !m_quiet.isActive();
    ++m_counts[kind];
    m_quiet.start();
    if (began) {
        m_sinceLine.start();
        m_report(Phase::Began, m_counts);
    } else if (m_sinceLine.elapsed() >= m_summaryIntervalMs) {
        m_sinceLine.start();
        m_report(Phase::Ongoing, m_counts);
    }
}

void BurstLog::end()
{
    // Copied and cleared before the callback, so a note() made from inside it starts a new run at
    // zero.
    const QVector<qint64> counts = m_counts;
    m_counts.fill(0);
    m_report(Phase::Ended, counts);
}

} // namespace Runel
