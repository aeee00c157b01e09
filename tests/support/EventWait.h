#pragma once

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

#include <functional>

namespace TestWait {

// Like QTRY_VERIFY, but runs a real event loop while it waits and checks the condition at
// every millisecond (QTest's waits sleep between rounds of events, which adds up over the
// many hops of the ESP and MCU links).
inline bool waitUntil(const std::function<bool()>& condition, int timeoutMs = 5000)
{
    if (condition())
        return true;
    QEventLoop loop;
    QTimer poll;
    QDeadlineTimer deadline(timeoutMs);
    bool met = false;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        met = condition();
        if (met || deadline.hasExpired())
            loop.quit();
    });
    poll.start(1);
    loop.exec();
    return met;
}

} // namespace TestWait
