/*
 * Checks how DddCouple joins a fine and a coarse angle sensor into one DDD value, how a failed
 * sensor masks it and how calibration moves its zero point. The fine angle gives the precision and
 * repeats over several turns, and the coarse angle tells which turn it is. Angles are in tenths of
 * a degree. The tests connect the sensors to the couple themselves, or call scaleToDddValue()
 * after setting both angles. New sensors start failed, so a test that needs a value has to clear
 * both failures.
 */
#include "DddCouple.h"
#include "DddDriver.h"

#include <QSignalSpy>
#include <QtTest>

using SystemIo::DddDriver;

class TestDddCouple : public QObject
{
    Q_OBJECT

private slots:
    // Turns off just the info messages; the debug and warning messages that the tests announce
    // must still be emitted.
    void initTestCase() { QLoggingCategory::setFilterRules(QStringLiteral("zyr.systemio.info=false")); }

    void sensorAngleToDddValue_data()
    {
        QTest::addColumn<int>("fine");
        QTest::addColumn<int>("coarse");
        QTest::addColumn<int>("value");

        QTest::newRow("zero point: no candidate, the fine angle 0") << 0 << 0 << 0;
        // Fine angle one turn further: 360 + 282.5 = 642.5 degrees. At about 4.462 fine degrees to
        // one degree of position this is 144 degrees. A full circle counts 1000, which gives just
        // under 400, cut to 399.
        QTest::newRow("second turn") << 2825 << 1821 << 399;
        // -1779 + 3600 = 1821, so the result has to equal that of the row above.
        QTest::newRow("negative coarse angle wraps") << 2825 << -1779 << 399;
        // Three full turns and 200 degrees: 1280 / 4.462 = 286.9 degrees, or 796.8, cut to 796.
        QTest::newRow("fourth turn") << 2000 << 100 << 796;
        QTest::newRow("just at the zero point") << 10 << 3599 << 0;
        QTest::newRow("just above the zero point") << 100 << 3599 << 6;
        // When no turn fits the coarse angle, the fine angle itself counts as the position: 10 /
        // 360 * 1000 = 27.8, cut to 27.
        QTest::newRow("no candidate: fine 10 degrees") << 100 << 0 << 27;
        QTest::newRow("no candidate: fine 90 degrees") << 900 << 900 << 250;
        // 359.9 degrees would be 999. Values above 810 lie outside the range and read 0, while
        // those from 800 to 810 are held at 800.
        QTest::newRow("no candidate, above 810 reads 0") << 3599 << 40 << 0;
        QTest::newRow("negative fine angle wraps") << -775 << 1821 << 399;
        // Position 289.0 (fine turn 3, 209.518 degrees; coarse estimate 289.0): 802.8 reads 800.
        QTest::newRow("between 800 and 810 reads 800") << 2095 << 30 << 800;
    }

    void sensorAngleToDddValue()
    {
        QFETCH(int, fine);
        QFETCH(int, coarse);
        QFETCH(int, value);
        QCOMPARE(DddCouple::sensorAngleToDddValue(fine, coarse), value);
    }

    // While a sensor has failed the value reads 0, the raw value keeps following, and a
    // change of the failure alone is no change of the value.
    void failureMasksTheValue()
    {
        DddDriver coarse;
        DddDriver fine;
        DddCouple couple;
        // Mind the order: create() takes the coarse sensor first, sensorAngleToDddValue() the fine
        // angle first.
        couple.create(&coarse, &fine);
        connect(&fine, &DddDriver::filterAngleChanged, &couple, &DddCouple::scaleToDddValue);
        connect(&coarse, &DddDriver::filterAngleChanged, &couple, &DddCouple::scaleToDddValue);
        connect(&fine, &DddDriver::rawAngleChanged, &fine, &DddDriver::processNewRawAngle);
        connect(&coarse, &DddDriver::rawAngleChanged, &coarse, &DddDriver::processNewRawAngle);
        connect(&fine, &DddDriver::rawAngleChanged, &couple, &DddCouple::scaleRawToDddValue);
        connect(&coarse, &DddDriver::rawAngleChanged, &couple, &DddCouple::scaleRawToDddValue);
        connect(&fine, &DddDriver::failedChanged, &couple, &DddCouple::failedChanged);
        connect(&coarse, &DddDriver::failedChanged, &couple, &DddCouple::failedChanged);
        QSignalSpy value(&couple, &DddCouple::dddValueChanged);
        QSignalSpy raw(&couple, &DddCouple::rawDddValueChanged);
        QSignalSpy failed(&couple, &DddCouple::failedChanged);

        // Both sensors start failed.
        QVERIFY(couple.isDddFailed());
        fine.setFilterAngle10thDeg(2825);
        coarse.setFilterAngle10thDeg(1821);
        QCOMPARE(couple.dddValue(), 0);
        fine.setFailed(false);
        coarse.setFailed(false);
        QVERIFY(!couple.isDddFailed());
        // The value appears without a new angle as soon as both failures are cleared.
        QCOMPARE(couple.dddValue(), 399);

        value.clear();
        fine.setFailed(true);
        // Sensor number 1 is the fine one, although it is the second argument of create().
        QVERIFY(couple.isDdd1Failed());
        QVERIFY(!couple.isDdd2Failed());
        QVERIFY(couple.isDddFailed());
        QCOMPARE(couple.dddValue(), 0);
        // The drop to 0 is not announced by dddValueChanged; a receiver has to watch failedChanged
        // as well.
        QCOMPARE(value.size(), 0);
        QCOMPARE(failed.last().first().toBool(), true);

        fine.setRawAngle10thDeg(2825);
        coarse.setRawAngle10thDeg(1821);
        QCOMPARE(couple.rawDddValue(), 399);
        // The two angles arrive one after the other, so an intermediate value may be announced too
        // and the exact count is left open.
        QVERIFY(raw.size() >= 1);
    }

    void calibration()
    {
        DddDriver coarse;
        DddDriver fine;
        DddCouple couple;
        couple.create(&coarse, &fine);
        // calibrateDdd() refuses while a sensor is failed, and both start that way.
        fine.setFailed(false);
        coarse.setFailed(false);
        fine.setFilterAngle10thDeg(2825);
        coarse.setFilterAngle10thDeg(1821);
        couple.scaleToDddValue();
        QCOMPARE(couple.dddValue(), 399);

        QSignalSpy calibrated(&couple, &DddCouple::dddCalibrated);
        QSignalSpy value(&couple, &DddCouple::dddValueChanged);
        QTest::ignoreMessage(QtDebugMsg, "DddCouple::calibrateDdd()");
        QTest::ignoreMessage(QtDebugMsg, "DddDriver::calibrateDdd()");
        QTest::ignoreMessage(QtDebugMsg, "DddDriver::calibrateDdd()");
        QVERIFY(couple.calibrateDdd());
        QCOMPARE(calibrated.size(), 1);
        // Two sensors get a new zero point, yet the value changes just once, from 399 to 0.
        QCOMPARE(value.size(), 1);
        QCOMPARE(couple.dddValue(), 0);
        QCOMPARE(fine.calibrationAngle10thDeg(), 2825);
        QCOMPARE(coarse.calibrationAngle10thDeg(), 1821);

        // From the new zero point the angles count as if the mechanism started there.
        fine.setFilterAngle10thDeg(2825 + 100);
        coarse.setFilterAngle10thDeg(1821 - 1);
        couple.scaleToDddValue();
        QCOMPARE(couple.dddValue(), DddCouple::sensorAngleToDddValue(100, -1));
        // 10 fine degrees / 4.462 = 2.24 degrees, or 6.2, cut to 6. The fixed number also catches
        // an error that both sides of the line above would share.
        QCOMPARE(couple.dddValue(), 6);
    }

    // A failed sensor's angle must not become the zero point of either sensor.
    void calibrationRefusedWhileFailed_data()
    {
        QTest::addColumn<bool>("fineFailed");
        QTest::addColumn<bool>("coarseFailed");
        QTest::newRow("fine") << true << false;
        QTest::newRow("coarse") << false << true;
    }

    void calibrationRefusedWhileFailed()
    {
        QFETCH(bool, fineFailed);
        QFETCH(bool, coarseFailed);
        DddDriver coarse;
        DddDriver fine;
        DddCouple couple;
        couple.create(&coarse, &fine);
        fine.setFilterAngle10thDeg(2825);
        coarse.setFilterAngle10thDeg(1821);
        fine.setFailed(fineFailed);
        coarse.setFailed(coarseFailed);

        QSignalSpy calibrated(&couple, &DddCouple::dddCalibrated);
        QTest::ignoreMessage(QtDebugMsg, "DddCouple::calibrateDdd()");
        QTest::ignoreMessage(QtWarningMsg, "DddCouple::calibrateDdd() refused: DDD sensor failed");
        QVERIFY(!couple.calibrateDdd());
        QCOMPARE(calibrated.size(), 0);
        // Neither sensor may take a new zero point, not even the working one, or the two would no
        // longer belong together.
        QCOMPARE(fine.calibrationAngle10thDeg(), 0);
        QCOMPARE(coarse.calibrationAngle10thDeg(), 0);
    }
};

QTEST_GUILESS_MAIN(TestDddCouple)
#include "tst_dddcouple.moc"
