#pragma once

#include "LockBackoff.h"
#include "SwUpdateIntervals.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

// The rule for the state file's lock on the GUI thread: tried, never waited for. A held
// lock is tried again after the first interval, then each time twice as late up to the
// second; the time it has been held counts from the first try that found it held, and a
// lock held too long by another program decides nothing.
class SwUpdateLockRetry : public QObject
{
    Q_OBJECT

public:
    // The controller's intervals: tests change them while the controller runs.
    explicit SwUpdateLockRetry(const SwUpdateIntervals& intervals, QObject* parent = nullptr);

    // The outcome of a try at the lock.
    void note(bool held);
    bool isHeldTooLong() const;
    qint64 heldMs() const { return m_heldSince.isValid() ? m_heldSince.elapsed() : 0; }
    // The next try; due follows. One at a time.
    void schedule();

signals:
    void due();

private:
    const SwUpdateIntervals& m_intervals;
    QElapsedTimer m_heldSince;
    LockBackoff m_backoff;
    QTimer m_timer;
};
