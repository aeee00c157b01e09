// The disc-distance chain of the program on a PC root, fed by the simulated sensors: the
// capture files (PWM boards) or the ADC sample FIFO (ADC boards), through the drivers and
// DddCouple to the grind size and the sensor notifications.
#include "DddBoard.h"
#include "EventWait.h"

#include "NotificationCenter.h"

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
        QTRY_VERIFY_WITH_TIMEOUT(DddBoard::nearly(couple->dddValue(), 400.0), TestWait::SafetyNetMs);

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

        board.sensors.setNoise(3.0);
        if (!adc) {
            // On PWM boards the value never jumps on the way, across every fine-sensor turn. The
            // two sensors are read by threads of their own: on a busy machine one reading may be
            // older than the other, by as much as the discs moved meanwhile. Steps of 20 units,
            // each waited for, keep that within what the coarse sensor tells apart.
            double from = 0.0;
            double to = 0.0;
            QStringList jumps;
            const QMetaObject::Connection watch = connect(couple, &DddCouple::dddValueChanged, this, [&] {
                const int value = couple->dddValue();
                if (value < qMin(from, to) - 2 || value > qMax(from, to) + 2)
                    jumps << QStringLiteral("%1 between %2 and %3").arg(value).arg(from).arg(to);
            });
            for (double distance = 20.0; distance <= 800.0; distance += 20.0) {
                from = to;
                to = distance;
                board.sensors.setDiscDistance(distance);
                QTRY_VERIFY2_WITH_TIMEOUT(DddBoard::nearly(couple->dddValue(), distance),
                                          qPrintable(QStringLiteral("%1 at %2").arg(couple->dddValue()).arg(distance)),
                                          3000);
            }
            disconnect(watch);
            QVERIFY2(jumps.isEmpty(), qPrintable(jumps.join(QStringLiteral(", "))));
            board.sensors.setDiscDistance(0.0);
            QTRY_VERIFY_WITH_TIMEOUT(DddBoard::nearly(couple->dddValue(), 0.0), TestWait::SafetyNetMs);
        }

        // A sweep 0 to 800 at the stepper's run rate (10000 Hz, 188 units/s) with jitter on
        // both sensors: the value ends where the discs do.
        board.sensors.sweep(800.0, 800 * 53120 / 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!board.sensors.isSweeping(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(DddBoard::nearly(couple->dddValue(), 800.0), TestWait::SafetyNetMs);
        QVERIFY(!couple->isDddFailed());
    }

    // The GUI thread held up while the discs run, as a long page load may: the readings of
    // the meantime come together, and the fine sensor has turned 211 degrees since the last
    // history step. The value catches up with the discs without a leap on the way.
    // The discs run at a quarter of the stepper's rate, for as much longer a stall: the two
    // sensors are read by threads of their own, and a loaded machine may hold one of them
    // back; at the full rate 150 ms of that puts the coarse estimate beyond the fine turn's
    // window, which the grinder's time-critical readers never see.
    void followsAcrossAStalledGuiThread()
    {
        DddBoard board;
        QVERIFY(board.start(false, 390.0));
        DddCouple* couple = board.ms->dddCouple();
        QTRY_VERIFY_WITH_TIMEOUT(DddBoard::nearly(couple->dddValue(), 390.0), 10000);

        const int slower = 4;
        const double unitsPerSecond = 10000 / SimDiscSensors::StepsPerDddUnit / slower;
        board.sensors.sweep(800.0, int((800.0 - 390.0) / unitsPerSecond * 1000));
        QTRY_VERIFY_WITH_TIMEOUT(couple->dddValue() > 400, 10000);
        const int before = couple->dddValue();
        QList<QPair<int, double>> values;
        connect(couple, &DddCouple::dddValueChanged, this, [&] {
            values.append({ couple->dddValue(), board.sensors.discDistance() });
        });
        // Not a wait: the stall under test. The capture threads and the discs go on.
        QThread::msleep(700 * slower);
        QTRY_VERIFY_WITH_TIMEOUT(DddBoard::nearly(couple->dddValue(), 800.0), 20000);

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
