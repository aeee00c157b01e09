#include "EspTestSupport.h"
#include "EventWait.h"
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
        QTRY_VERIFY_WITH_TIMEOUT(readFile(device()).size() >= 4, 5000);
        QVERIFY(QRegularExpression(QStringLiteral("^1+$")).match(QString::fromLatin1(readFile(device()))).hasMatch());
    }

    void startAndStopActOnlyOnAChange()
    {
        WatchdogController watchdog(nullptr, 10000);
        QSignalSpy started(&watchdog, &WatchdogController::started);
        QSignalSpy stopped(&watchdog, &WatchdogController::stopped);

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
        QTRY_VERIFY_WITH_TIMEOUT(readFile(device()).size() >= 2, 5000);
        watchdog.reset();
        const QByteArray written = readFile(device());
        QVERIFY(!written.contains('V'));
        ZYR_VERIFY_CALL(runIntervals(3, 10));
        QCOMPARE(readFile(device()), written);
    }

    void missingDeviceIsReportedAndTheTimerStillRuns()
    {
        QFile::remove(device());
        QDir().mkpath(device());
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
};

QTEST_GUILESS_MAIN(TestWatchdogController)
#include "tst_watchdogcontroller.moc"
