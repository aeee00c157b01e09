// A broken disc-distance sensor on a simulated board: its notification within the time the
// failure counting takes, and gone again once the sensor recovers.
#include "DddBoard.h"
#include "EventWait.h"

#include "NotificationCenter.h"

#include <QElapsedTimer>
#include <QtTest>

using NT = ZyrSqliteTypes;
using Sensor = SimDiscSensors::Sensor;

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
        QTest::addColumn<int>("failWithinMs");

        // PWM: ten failed captures at 50 ms.
        QTest::newRow("PWM coarse") << false << int(Sensor::Coarse) << true << false << 1000;
        QTest::newRow("PWM fine") << false << int(Sensor::Fine) << false << true << 1000;
        // ADC: 71 invalid readings at 50 ms; the stalled stream takes both sensors.
        QTest::newRow("ADC coarse") << true << int(Sensor::Coarse) << true << true << 4500;
    }

    void brokenSensor()
    {
        QFETCH(bool, adc);
        QFETCH(int, sensor);
        QFETCH(bool, coarseReported);
        QFETCH(bool, fineReported);
        QFETCH(int, failWithinMs);

        DddBoard board;
        QVERIFY(board.start(adc, 250.0));
        NotificationCenter* center = board.ms->notificationCenter();
        DddCouple* couple = board.ms->dddCouple();
        QTRY_VERIFY_WITH_TIMEOUT(DddBoard::nearly(couple->dddValue(), 250.0), 3000);

        QSignalSpy failed(couple, &DddCouple::failedChanged);
        QElapsedTimer timer;
        timer.start();
        board.sensors.setBroken(Sensor(sensor), true);
        ZYR_TRY_VERIFY(failed.count() >= 1, failWithinMs + 10000);
        QVERIFY2(timer.elapsed() < failWithinMs, qPrintable(QString::number(timer.elapsed())));
        QTRY_COMPARE(center->isListed(NT::SqliteNotificationType_DDD1_FAILED), coarseReported);
        QTRY_COMPARE(center->isListed(NT::SqliteNotificationType_DDD2_FAILED), fineReported);
        QVERIFY(couple->isDddFailed());
        QCOMPARE(couple->dddValue(), 0);

        board.sensors.setBroken(Sensor(sensor), false);
        QTRY_VERIFY_WITH_TIMEOUT(!couple->isDddFailed(), 4000);
        QVERIFY(!center->isListed(NT::SqliteNotificationType_DDD1_FAILED));
        QVERIFY(!center->isListed(NT::SqliteNotificationType_DDD2_FAILED));
        QTRY_VERIFY_WITH_TIMEOUT(DddBoard::nearly(couple->dddValue(), 250.0), 3000);
    }
};

QTEST_MAIN(TestDddSensorFailures)
#include "tst_dddsensorfailures.moc"
