// A broken disc-distance sensor on a simulated board: its notification once the driver has
// counted the failed readings, and gone again once the sensor recovers.
#include "DddBoard.h"
#include "EventWait.h"

#include "AdcVoltageInDriver.h"
#include "NotificationCenter.h"
#include "PwmCaptureDriver.h"

#include <QtTest>

using NT = ZyrSqliteTypes;
using Sensor = SimDiscSensors::Sensor;
using SystemIo::DddDriver;

namespace {

// The readings of one sensor's ADC input as the driver takes them, counted by the rule the
// driver keeps: an invalid reading counts up (to 100), a valid one down (to 0), and the
// sensor fails above 70. On a loaded machine a stalled stream may still bring a late valid
// reading, so the count, not a run of invalid readings, says when the failure is due.
struct AdcReadings
{
    // Not failed, the count is at most 70: 70 valid readings in a row bring it to 0.
    static constexpr int KnownZeroAfter = 70;
    int validInARow = 0;
    int count = -1; // unknown until then
    int countAtFailure = -1;
    bool failedOutOfTurn = false;

    bool counting() const { return count >= 0; }

    void watch(DddDriver* driver, QObject* context)
    {
        SystemIo::AdcVoltageInDriver* adc = driver->adcVoltageInDriver();
        // Connected after the driver's own slot: it has taken this reading when this runs.
        QObject::connect(adc, &SystemIo::AdcVoltageInDriver::voltageChanged, context, [this, adc, driver] {
            const bool valid = adc->isValid();
            validInARow = valid ? validInARow + 1 : 0;
            if (!counting()) {
                if (validInARow >= KnownZeroAfter && !driver->isFailed())
                    count = 0;
                return;
            }
            if (countAtFailure >= 0)
                return;
            count = valid ? qMax(0, count - 1) : qMin(100, count + 1);
            if (driver->isFailed())
                countAtFailure = count;
            else if (count > 70)
                failedOutOfTurn = true;
        });
    }
};

} // namespace

class TestDddSensorFailures : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QLoggingCategory::setFilterRules(QStringLiteral("zyr.systemio.info=false")); }

    void brokenSensor_data()
    {
        QTest::addColumn<bool>("adc");
        QTest::addColumn<int>("sensor");
        QTest::addColumn<bool>("coarseReported");
        QTest::addColumn<bool>("fineReported");

        // PWM: the capture driver counts the failed captures; the sensor follows it at once.
        QTest::newRow("PWM coarse") << false << int(Sensor::Coarse) << true << false;
        QTest::newRow("PWM fine") << false << int(Sensor::Fine) << false << true;
        // ADC: 71 invalid readings in a row; the stalled stream takes both sensors.
        QTest::newRow("ADC coarse") << true << int(Sensor::Coarse) << true << true;
    }

    // The failure is counted in readings, not in time: on a loaded machine the readings come
    // later than every 50 ms, and the count is what the driver promises.
    void brokenSensor()
    {
        QFETCH(bool, adc);
        QFETCH(int, sensor);
        QFETCH(bool, coarseReported);
        QFETCH(bool, fineReported);

        DddBoard board;
        QVERIFY(board.start(adc, 250.0));
        NotificationCenter* center = board.ms->notificationCenter();
        DddCouple* couple = board.ms->dddCouple();
        DddDriver* const drivers[] = { board.ms->dddCoarseDriver(), board.ms->dddFineDriver() };
        DddDriver* broken = drivers[sensor == int(Sensor::Coarse) ? 0 : 1];
        AdcReadings readings[2];
        // Where the driver follows its capture driver: failed at the very event that tells
        // it, connected after the driver's own slot.
        bool followedCapture = true;
        // Goes before the counts it writes to.
        QObject watcher;
        for (int n = 0; n < 2; ++n) {
            if (adc) {
                readings[n].watch(drivers[n], &watcher);
            } else {
                DddDriver* driver = drivers[n];
                connect(driver->pwmCaptureDriver(), &SystemIo::PwmCaptureDriver::failedChanged, &watcher,
                        [&followedCapture, driver](bool failed) { followedCapture &= driver->isFailed() == failed; });
            }
        }
        ZYR_TRY_VERIFY(DddBoard::nearly(couple->dddValue(), 250.0), TestWait::SafetyNetMs);
        if (adc)
            ZYR_TRY_VERIFY(readings[0].counting() && readings[1].counting(), TestWait::SafetyNetMs);

        QSignalSpy failed(couple, &DddCouple::failedChanged);
        board.sensors.setBroken(Sensor(sensor), true);
        ZYR_TRY_VERIFY(failed.count() >= 1, TestWait::SafetyNetMs);
        QVERIFY(broken->isFailed());
        if (adc) {
            ZYR_TRY_VERIFY(drivers[0]->isFailed() && drivers[1]->isFailed(), TestWait::SafetyNetMs);
            for (const AdcReadings& r : readings) {
                QVERIFY(!r.failedOutOfTurn);
                QCOMPARE(r.countAtFailure, 71);
            }
        } else {
            QVERIFY(followedCapture);
            QVERIFY(broken->pwmCaptureDriver()->isFailed());
        }
        ZYR_TRY_VERIFY(center->isListed(NT::SqliteNotificationType_DDD1_FAILED) == coarseReported,
                       TestWait::SafetyNetMs);
        ZYR_TRY_VERIFY(center->isListed(NT::SqliteNotificationType_DDD2_FAILED) == fineReported, TestWait::SafetyNetMs);
        QVERIFY(couple->isDddFailed());
        QCOMPARE(couple->dddValue(), 0);

        board.sensors.setBroken(Sensor(sensor), false);
        ZYR_TRY_VERIFY(!couple->isDddFailed(), TestWait::SafetyNetMs);
        QVERIFY(followedCapture);
        QVERIFY(!center->isListed(NT::SqliteNotificationType_DDD1_FAILED));
        QVERIFY(!center->isListed(NT::SqliteNotificationType_DDD2_FAILED));
        ZYR_TRY_VERIFY(DddBoard::nearly(couple->dddValue(), 250.0), TestWait::SafetyNetMs);
    }
};

QTEST_MAIN(TestDddSensorFailures)
#include "tst_dddsensorfailures.moc"
