// The disc-distance chain of the program on a PC root, fed by the simulated sensors: the
// capture files (PWM boards) or the ADC sample FIFO (ADC boards), through the drivers and
// DddCouple to the grind size and the sensor notifications.
#include "DddBoard.h"
#include "EventWait.h"

#include "NotificationCenter.h"

#include <QElapsedTimer>
#include <QtTest>

using NT = ZyrSqliteTypes;

class TestDddSensors : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QLoggingCategory::setFilterRules(QStringLiteral("zyr.systemio.info=false")); }

    void followsTheDistance_data()
    {
        QTest::addColumn<bool>("adc");
        QTest::newRow("PWM board") << false;
        QTest::newRow("ADC board") << true;
    }

    void followsTheDistance()
    {
        QFETCH(bool, adc);

        DddBoard board;
        QVERIFY(board.start(adc, 400.0));
        QCOMPARE(board.ms->dddCoarseDriver()->dddType(),
                 adc ? SystemIo::DddDriver::DddTypeAdc : SystemIo::DddDriver::DddTypePwm);
        DddCouple* couple = board.ms->dddCouple();
        QTRY_VERIFY_WITH_TIMEOUT(DddBoard::nearly(couple->dddValue(), 400.0), 3000);

        // No sensor pop-up at start-up on a healthy board.
        QSignalSpy startupReport(couple, &DddCouple::failedChanged);
        board.ms->lateInit();
        ZYR_TRY_VERIFY(startupReport.count() >= 1, 10000);
        QCOMPARE(startupReport.last().first().toBool(), false);
        QVERIFY(!board.ms->notificationCenter()->isListed(NT::SqliteNotificationType_DDD1_FAILED));
        QVERIFY(!board.ms->notificationCenter()->isListed(NT::SqliteNotificationType_DDD2_FAILED));

        // Across the range, each fine-sensor turn and both ends.
        for (double distance : { 800.0, 799.0, 555.0, 123.0, 55.5, 1.0, 0.0 }) {
            board.sensors.setDiscDistance(distance);
            QTRY_VERIFY2_WITH_TIMEOUT(DddBoard::nearly(couple->dddValue(), distance),
                                      qPrintable(QStringLiteral("%1 at %2").arg(couple->dddValue()).arg(distance)),
                                      3000);
        }

        // A sweep 0 to 800 at the stepper's run rate (10000 Hz, 188 units/s) with jitter on
        // both sensors: the value ends where the discs do. On PWM boards it never jumps on
        // the way; the ADC average of 50 ms spans the fine sensor's wrap from 360 to 0 degrees
        // while it turns, so a reading there lies between the two.
        board.sensors.setNoise(3.0);
        board.sensors.sweep(800.0, 800 * 53120 / 10000);
        // A jump: the value steps back, or runs ahead of the discs. It may lag behind them,
        // the more so on a busy machine, which looks seldom while the discs go on.
        int lastValue = couple->dddValue();
        int jumps = 0;
        QElapsedTimer timer;
        timer.start();
        while (board.sensors.isSweeping() && !timer.hasExpired(5000)) {
            QTest::qWait(20);
            const int value = couple->dddValue();
            if (value < lastValue - 50 || value > board.sensors.discDistance() + 50)
                ++jumps;
            lastValue = value;
        }
        if (!adc)
            QCOMPARE(jumps, 0);
        QTRY_VERIFY_WITH_TIMEOUT(DddBoard::nearly(couple->dddValue(), 800.0), 3000);
        QVERIFY(!couple->isDddFailed());
    }
};

QTEST_MAIN(TestDddSensors)
#include "tst_dddsensors.moc"
