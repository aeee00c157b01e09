#pragma once

#include <QtGlobal>

// How long a writer that found the state file's lock held waits before the next try: the
// first interval, then each time twice as long up to the last, until a try gets the lock.
class LockBackoff
{
public:
    // The wait before the next try. The intervals are given each time: a caller's may change.
    int next(int firstMs, int lastMs)
    {
        m_ms = m_ms == 0 ? firstMs : qMax(firstMs, qMin(2 * m_ms, lastMs));
        return m_ms;
    }
    // A try got the lock: the next hold starts from the first interval.
    void reset() { m_ms = 0; }
    bool isBackingOff() const { return m_ms != 0; }

private:
    int m_ms = 0;
};
