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

    // The GUI thread held up while the discs run at the stepper's rate, as a long page load
    // may: the readings of the meantime come together, and the fine sensor has turned 211
    // degrees since the last history step. The value catches up with the discs without a
    // leap on the way.
    void followsAcrossAStalledGuiThread()
    {
        DddBoard board;
        QVERIFY(board.start(false, 390.0));
        DddCouple* couple = board.ms->dddCouple();
        QTRY_VERIFY_WITH_TIMEOUT(DddBoard::nearly(couple->dddValue(), 390.0), 10000);

        const double unitsPerSecond = 10000 / SimDiscSensors::StepsPerDddUnit;
        board.sensors.sweep(800.0, int((800.0 - 390.0) / unitsPerSecond * 1000));
        QTRY_VERIFY_WITH_TIMEOUT(couple->dddValue() > 400, 10000);
        const int before = couple->dddValue();
        QList<QPair<int, double>> values;
        connect(couple, &DddCouple::dddValueChanged, this, [&] {
            values.append({ couple->dddValue(), board.sensors.discDistance() });
        });
        // Not a wait: the stall under test. The capture threads and the discs go on.
        QThread::msleep(700);
        QTRY_VERIFY_WITH_TIMEOUT(DddBoard::nearly(couple->dddValue(), 800.0), 10000);

        QVERIFY(!values.isEmpty());
        QVERIFY2(values.first().second > before + 100, "the discs ran on during the stall");
        int last = before;
        for (const auto& value : values) {
            QVERIFY2(
                value.first >= last - 5 && value.first <= value.second + 10,
                qPrintable(QStringLiteral("%1 after %2, discs at %3").arg(value.first).arg(last).arg(value.second)));
            last = value.first;
        }
    }
};

QTEST_MAIN(TestDddSensors)
#include "tst_dddsensors.moc"
