/*
 * Checks that WatchdogController serves the watchdog device in time and gives it up only when told
 * to. The device is a plain file under the test root, in which the written characters pile up, so
 * its content is the history: "1" for a renewal, "V" for a stop. The constructor starts the
 * controller and writes the first "1" at once; further ones come from a timer and need a running
 * event loop. Intervals of 10 or 20 ms keep most tests short, and the last one uses the default.
 */
#include "EspTestSupport.h"
#include "EventWait.h"
#include "PlatformRunner.h"
#include "SystemIoTestSupport.h"
#include "TestRoot.h"
#include "WatchdogController.h"

#include <QtTest>

#include <memory>

using SystemIo::WatchdogController;
using namespace SystemIoTest;

class TestWatchdogController : public QObject
{
    Q_OBJECT

    TestRoot m_root;

    QString device() const { return m_root.file(QStringLiteral("/dev/watchdog")); }

    // Lets the event loop run for a number of renewal intervals.
    static void runIntervals(int intervals, int intervalMs)
    {
        QTimer later;
        later.setSingleShot(true);
        QSignalSpy done(&later, &QTimer::timeout);
        later.start(intervals * intervalMs);
        // The added 5 seconds are only an upper limit for a slow machine; the wait ends as soon as
        // the timer has fired.
        ZYR_TRY_VERIFY(done.count() >= 1, intervals * intervalMs + 5000);
    }

private slots:
    void init() { writeFile(device(), QByteArray()); }

    void renewsEveryInterval()
    {
        WatchdogController watchdog(nullptr, 20);
        QVERIFY(watchdog.isActive());
        // Served at once, before the first interval.
        QCOMPARE(readFile(device()), QByteArray("1"));
        // The first character is from the constructor, so at least three must come from the timer.
        QTRY_VERIFY_WITH_TIMEOUT(readFile(device()).size() >= 4, TestWait::SafetyNetMs);
        QVERIFY(QRegularExpression(QStringLiteral("^1+$")).match(QString::fromLatin1(readFile(device()))).hasMatch());
    }

    void startAndStopActOnlyOnAChange()
    {
        // An interval of 10 seconds keeps timer renewals out of the exact comparisons below.
        WatchdogController watchdog(nullptr, 10000);
        QSignalSpy started(&watchdog, &WatchdogController::started);
        QSignalSpy stopped(&watchdog, &WatchdogController::stopped);

        // The constructor has already started it, so this call neither signals nor writes.
        watchdog.start();
        QCOMPARE(started.size(), 0);
        QCOMPARE(readFile(device()), QByteArray("1"));

        watchdog.stop();
        QVERIFY(!watchdog.isActive());
        QCOMPARE(stopped.size(), 1);
        QCOMPARE(readFile(device()), QByteArray("1V"));
        watchdog.setActive(false);
        QCOMPARE(stopped.size(), 1);
        QCOMPARE(readFile(device()), QByteArray("1V"));

        watchdog.setActive(true);
        QCOMPARE(started.size(), 1);
        QCOMPARE(readFile(device()), QByteArray("1V1"));
    }

    void stoppedWatchdogIsNotRenewed()
    {
        WatchdogController watchdog(nullptr, 10);
        watchdog.stop();
        ZYR_VERIFY_CALL(runIntervals(5, 10));
        QCOMPARE(readFile(device()), QByteArray("1V"));
    }

    // Ending the program leaves the watchdog armed: no magic character on the way out.
    void destructionWritesNothing()
    {
        auto watchdog = std::make_unique<WatchdogController>(nullptr, 10);
        QTRY_VERIFY_WITH_TIMEOUT(readFile(device()).size() >= 2, TestWait::SafetyNetMs);
        watchdog.reset();
        // Read after the destructor has run, so that a character written by it would be included.
        const QByteArray written = readFile(device());
        QVERIFY(!written.contains('V'));
        ZYR_VERIFY_CALL(runIntervals(3, 10));
        QCOMPARE(readFile(device()), written);
    }

    void missingDeviceIsReportedAndTheTimerStillRuns()
    {
        QFile::remove(device());
        // A directory in the place of the device makes opening it for writing fail.
        QDir().mkpath(device());
        // Has to exist before the controller, because both expected lines are logged while it is
        // being built.
        LogCapture log;
        WatchdogController watchdog(nullptr, 10);
        QVERIFY(watchdog.isActive());
        ZYR_VERIFY_CALL(runIntervals(3, 10));
        // Reported once, not at every renewal.
        QCOMPARE(log.lines(),
                 QStringList({ QStringLiteral("WatchdogController::WatchdogController(): cannot open /dev/watchdog"),
                               QStringLiteral("WatchdogController::start()") }));
        QDir().rmdir(device());
    }

    // A long platform program started from the GUI thread must not hold the renewal back.
    void renewsWhileAPlatformProgramRuns()
    {
        m_root.installStub(QStringLiteral("sync"), QStringLiteral("exec sleep 10"));
        WatchdogController watchdog(nullptr);
        QElapsedTimer clock;
        clock.start();
        QList<qint64> writes;
        // Taken after the constructor's first write, so only later renewals are counted.
        int size = readFile(device()).size();
        QTimer poll;
        // Records a time whenever the file has grown since the last poll; a time can thus be about
        // 50 ms late.
        connect(&poll, &QTimer::timeout, this, [&] {
            const int now = readFile(device()).size();
            if (now != size)
                writes.append(clock.elapsed());
            size = now;
        });
        poll.start(50);

        bool ended = false;
        Runel::PlatformRunner::runAsync(this, QStringLiteral("sync"), {}, 30000,
                                        [&ended](const Runel::PlatformRunner::Result& r) { ended = r.finished; });
        QTRY_VERIFY_WITH_TIMEOUT(ended, 30000);
        // Makes sure that the 10 second program really ran; had it ended early, the renewals would
        // prove nothing.
        QVERIFY2(clock.elapsed() >= 9000, qPrintable(QString::number(clock.elapsed())));
        // About ten renewals fit into the run; eight leave room for delays at both ends.
        QVERIFY2(writes.size() >= 8, qPrintable(QString::number(writes.size())));
        // Starting at 0 also bounds the wait for the first renewal, counted from the start of the
        // clock.
        qint64 last = 0;
        for (const qint64 at : writes) {
            // One second apart; a loaded machine may delay a renewal, never skip one.
            QVERIFY2(at - last < 2500, qPrintable(QStringLiteral("%1 ms after %2 ms").arg(at - last).arg(last)));
            last = at;
        }
    }
};

QTEST_GUILESS_MAIN(TestWatchdogController)
#include "tst_watchdogcontroller.moc"
