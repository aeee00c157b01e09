#pragma once

#include <QElapsedTimer>
#include <QTimer>
#include <QVector>

#include <functional>

namespace Runel {

// Logs a run of like events (refusals, drops, passing errors) without a line for each:
// one line as the first comes, one with the run's counts once none came for the quiet
// time, and under a run that never pauses a line with its counts so far at most once each
// summary interval. The owner says what each line reads.
class BurstLog
{
public:
    enum class Phase { Began, Ongoing, Ended };
    static constexpr int DefaultQuietMs = 1000;
    static constexpr int DefaultSummaryIntervalMs = 5000;

    // counts: the events of each kind since the run began.
    using Report = std::function<void(Phase phase, const QVector<qint64>& counts)>;

    BurstLog(int kinds, Report report);

    // One event of that kind.
    void note(int kind = 0);
    bool isRunning() const { return m_quiet.isActive(); }

    void setQuietMs(int ms) { m_quiet.setInterval(ms); }
    void setSummaryIntervalMs(int ms) { m_summaryIntervalMs = ms; }

private:
    void end();

    Report m_report;
    QVector<qint64> m_counts;
    QTimer m_quiet;
    QElapsedTimer m_sinceLine;
    int m_summaryIntervalMs = DefaultSummaryIntervalMs;
};

} // namespace Runel
