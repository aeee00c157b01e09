#pragma once

#include <QByteArray>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QString>
#include <QTimer>
#include <QtTest/qtestcase.h>

#include <functional>

namespace TestWait {

// The deadline of a wait that only guards against a hang: far beyond what a loaded machine
// with a sanitizer build takes to reach the awaited event, so never a measure of speed.
constexpr int SafetyNetMs = 60000;

// Like QTRY_VERIFY, but runs a real event loop while it waits and checks the condition at
// every millisecond (QTest's waits sleep between rounds of events, which adds up over the
// many hops of the ESP and MCU links).
inline bool waitUntil(const std::function<bool()>& condition, int timeoutMs = 10000)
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

inline QByteArray failure(const char* expression, int timeoutMs, const QString& lastSeen)
{
    QByteArray text = QByteArray("Not met within ") + QByteArray::number(timeoutMs) + " ms: " + expression;
    if (!lastSeen.isEmpty())
        text += "\n   Last seen: " + lastSeen.toUtf8();
    return text;
}

} // namespace TestWait

// The one wait of the tests: runs the event loop until expr holds. On time-out the test
// fails with the expression and, for ZYR_TRY_VERIFY2, what lastSeen (a QString expression,
// evaluated only then) shows at that moment.
#define ZYR_TRY_VERIFY2(expr, timeoutMs, lastSeen)                                                           \
    do {                                                                                                     \
        if (!TestWait::waitUntil([&]() -> bool { return bool(expr); }, (timeoutMs))) {                       \
            QTest::qFail(TestWait::failure(#expr, (timeoutMs), (lastSeen)).constData(), __FILE__, __LINE__); \
            return;                                                                                          \
        }                                                                                                    \
    } while (false)

#define ZYR_TRY_VERIFY(expr, timeoutMs) ZYR_TRY_VERIFY2(expr, timeoutMs, QString())

// Calls a helper that verifies on its own (a QVERIFY there only leaves the helper) and ends
// the test when the helper failed.
#define ZYR_VERIFY_CALL(call)           \
    do {                                \
        call;                           \
        if (QTest::currentTestFailed()) \
            return;                     \
    } while (false)
