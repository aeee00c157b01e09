/*
 * Checks DddDriver from its input to its calibrated angle: a PWM duty cycle or an ADC voltage
 * becomes a raw angle, and the history steps turn raw angles into the filter angle. Angles are
 * tenths of a degree from 0 to 3599. Most tests drive the steps by hand, calling
 * processNewRawAngle(), updateHistory() or the read methods of the inner drivers, so that counts
 * are exact. historyRestsWhileTheAngleStands() instead lets create() start the real timing and
 * waits in the event loop. The sysfs files are shared by the tests, so a test writes the capture
 * text it needs first.
 */
#include "DddDriver.h"
#include "EventWait.h"
#include "TestRoot.h"

#include <QFile>
#include <QSignalSpy>
#include <QtTest>

using SystemIo::DddDriver;

// Lets the vector serve as a test data column. The macro has to stand outside any namespace and
// before the first use of the type.
Q_DECLARE_METATYPE(QVector<QPoint>)

namespace {

const QString IioDir = QStringLiteral("/sys/bus/platform/devices/48003000.adc:adc@100/iio:device3");
const QString CaptureFile
    = QStringLiteral("/sys/devices/platform/soc/44000000.timer/44000000.timer:pwm/pwm/pwmchip4/pwm0/capture");

} // namespace

class TestDddDriver : public QObject
{
    Q_OBJECT

private:
    TestRoot* m_root = nullptr;

    // In place, as the kernel's attribute changes: the capture keeps the file open.
    void writeCapture(const QByteArray& text)
    {
        QFile f(m_root->file(CaptureFile));
        // ReadWrite does not truncate. WriteOnly would empty the file on opening, and a capture
        // reading at that moment would find nothing.
        QVERIFY(f.open(QIODevice::ReadWrite));
        QCOMPARE(f.write(text), qint64(text.size()));
        // Cuts off the rest of a longer text: "garbage\n" is shorter than the duty cycle text it
        // replaces.
        QVERIFY(f.resize(text.size()));
    }

private slots:
    void initTestCase()
    {
        m_root = new TestRoot;
        QVERIFY(m_root->isValid());
        // The files must exist before a driver opens them. The capture text gives the period and
        // the pulse width, here 500000 / 1000000 = 50 %.
        const QList<QPair<QString, QByteArray>> files = {
            { IioDir + QStringLiteral("/in_voltage_scale"), "0.805664062\n" },
            { IioDir + QStringLiteral("/in_voltage_offset"), "0\n" },
            { IioDir + QStringLiteral("/in_voltage11_raw"), "2048\n" },
            { CaptureFile, "1000000 500000\n" },
        };
        for (const auto& entry : files) {
            QVERIFY(QDir().mkpath(QFileInfo(m_root->file(entry.first)).path()));
            QFile f(m_root->file(entry.first));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(entry.second);
        }
        QLoggingCategory::setFilterRules(QStringLiteral("zyr.systemio.info=false"));
    }

    void cleanupTestCase() { delete m_root; }

    void angleFromDutyCycle_data()
    {
        QTest::addColumn<double>("duty");
        QTest::addColumn<int>("angle");

        // The sensor uses 5 % to 95 % of the period for a full turn: (27.5 - 5) / 90 * 3600 = 900.
        // Below 5 % the angle stays 0.
        QTest::newRow("5 %") << 5.0 << 0;
        QTest::newRow("4.9 %") << 4.9 << 0;
        QTest::newRow("27.5 %") << 27.5 << 900;
        QTest::newRow("50 %") << 50.0 << 1800;
        // 95 % would be 3600, which is not a valid angle, so the result is held at 3599.
        QTest::newRow("95 %") << 95.0 << 3599;
        QTest::newRow("100 %") << 100.0 << 3599;
    }

    void angleFromDutyCycle()
    {
        QFETCH(double, duty);
        QFETCH(int, angle);
        QCOMPARE(DddDriver::angleFromDutyCycle(duty), angle);
    }

    void angleFromAdcVoltage_data()
    {
        QTest::addColumn<double>("mv");
        QTest::addColumn<int>("angle");

        // The same scale in millivolts, 125 to 2375 for a full turn: (1250 - 125) / 2250 * 3600 =
        // 1800. Both ends are held as with the duty cycle.
        QTest::newRow("125 mV") << 125.0 << 0;
        QTest::newRow("100 mV") << 100.0 << 0;
        QTest::newRow("1250 mV") << 1250.0 << 1800;
        QTest::newRow("2375 mV") << 2375.0 << 3599;
        QTest::newRow("3000 mV") << 3000.0 << 3599;
    }

    void angleFromAdcVoltage()
    {
        QFETCH(double, mv);
        QFETCH(int, angle);
        QCOMPARE(DddDriver::angleFromAdcVoltage(mv), angle);
    }

    // segments: (raw angle, history steps). checks: (step index, filter angle).
    // avoided: a band (x..y) the filter angle never enters, or (0, -1).
    void filterTrace_data()
    {
        QTest::addColumn<QVector<QPoint>>("segments");
        QTest::addColumn<QVector<QPoint>>("checks");
        QTest::addColumn<QPoint>("avoided");

        // The filter averages the last 20 steps, so one new reading of 1500 adds 1500 / 20 = 75 a
        // step and is reached in full after 20. Index 0 belongs to the first segment.
        QTest::newRow("ramp up from the initial 0")
            << QVector<QPoint>{ { 0, 1 }, { 1500, 20 } } << QVector<QPoint>{ { 0, 0 }, { 1, 75 }, { 20, 1500 } }
            << QPoint(0, -1);
        // From 0 to 3000 the shorter way is 600 downwards, 30 a step: 3570, 3540 and so on. The
        // band from 31 to 2969 would be entered if the filter averaged the plain numbers.
        QTest::newRow("first reading 3000 runs down through 0")
            << QVector<QPoint>{ { 0, 1 }, { 3000, 20 } } << QVector<QPoint>{ { 1, 3570 }, { 2, 3540 }, { 20, 3000 } }
            << QPoint(31, 2969);
        QTest::newRow("crossing 3600 upwards")
            << QVector<QPoint>{ { 3550, 40 }, { 50, 20 } } << QVector<QPoint>{ { 59, 50 } } << QPoint(51, 3549);
        QTest::newRow("crossing 0 downwards")
            << QVector<QPoint>{ { 50, 40 }, { 3550, 20 } } << QVector<QPoint>{ { 59, 3550 } } << QPoint(51, 3549);
        // 100 steps are far fewer than the 667 quiet ones needed for holding, so even a step of 5
        // gets through.
        QTest::newRow("still moving: a small step is followed")
            << QVector<QPoint>{ { 1000, 100 }, { 1005, 20 } } << QVector<QPoint>{ { 119, 1005 } } << QPoint(0, -1);
        // 700 steps cover the 20 of the average and the 667 quiet ones, which at 3 ms each are 2
        // s.
        QTest::newRow("held after 667 quiet steps: a small step is not followed")
            << QVector<QPoint>{ { 1000, 700 }, { 1005, 40 } } << QVector<QPoint>{ { 739, 1000 } } << QPoint(0, -1);
        // After 19 steps the average is 1000 + 11 * 19 / 20 = 1010.45 and the output still holds
        // 1000. At the 20th it is 1011, more than 10 away, and the output jumps there without a
        // ramp.
        QTest::newRow("held: a lasting step of 11 follows at its 20th step")
            << QVector<QPoint>{ { 1000, 700 }, { 1011, 20 } } << QVector<QPoint>{ { 718, 1000 }, { 719, 1011 } }
            << QPoint(0, -1);
        // A busy GUI thread: the readings of a turn at the stepper's run rate, 15 degrees
        // apart, arrive together, and the next step sees only the last, 279 degrees on
        // across 0. The filter goes on upwards, as the sensor did.
        QVector<QPoint> burst{ { 2686, 40 } };
        // A segment with 0 steps passes on a raw angle without a history step, so these 18
        // readings pile up before the next one.
        for (int angle = 2836; angle < 5476; angle += 150)
            burst << QPoint(angle % 3600, 0);
        burst << QPoint(1876, 20);
        // The total way is 5476 - 2686 = 2790, so the first step adds 139.5 and reads 2825. The
        // avoided band is the shorter way down from 2686 to 1876, which a filter that saw just the
        // last reading would take.
        QTest::newRow("readings between two steps: unwrapped one by one")
            << burst << QVector<QPoint>{ { 40, 2825 }, { 59, 1876 } } << QPoint(1877, 2685);
        QVector<QPoint> jitter{ { 1000, 700 } };
        // The readings alternate between 1010 and 990, each for one step, and never get more than
        // 10 away from the held 1000.
        for (int i = 0; i < 50; ++i)
            jitter << QPoint(i % 2 ? 990 : 1010, 1);
        QTest::newRow("held: jitter of one degree stays hidden")
            << jitter << QVector<QPoint>{ { 749, 1000 } } << QPoint(1001, 1009);
        // 3600 and -1 lie just outside the valid range. The steps go on during both segments, and
        // the filter must still follow the 500.
        QTest::newRow("an angle out of range is skipped")
            << QVector<QPoint>{ { 500, 1 }, { 3600, 5 }, { -1, 5 } } << QVector<QPoint>{ { 10, 500 } } << QPoint(0, -1);
    }

    void filterTrace()
    {
        QFETCH(QVector<QPoint>, segments);
        QFETCH(QVector<QPoint>, checks);
        QFETCH(QPoint, avoided);

        DddDriver driver;
        QList<int> trace;
        for (const QPoint& segment : segments) {
            // No event loop runs here, so the history moves just by the updateHistory() calls
            // below and the step numbers in the tables are exact.
            driver.processNewRawAngle(segment.x());
            for (int step = 0; step < segment.y(); ++step) {
                driver.updateHistory();
                trace << driver.filterAngle10thDeg();
            }
        }
        // An index beyond the trace yields -1, which is no valid angle, so a mistake in a table
        // row fails instead of passing unseen.
        for (const QPoint& check : checks)
            QCOMPARE(trace.value(check.x(), -1), check.y());
        // With the band (0, -1) each angle from 0 upwards passes, which switches this check off.
        for (int i = 0; i < trace.size(); ++i)
            QVERIFY2(trace.at(i) < avoided.x() || trace.at(i) > avoided.y(),
                     qPrintable(QStringLiteral("step %1: %2").arg(i).arg(trace.at(i))));
    }

    // ADC variant: 71 invalid readings in a row fail the sensor, the count then has to come
    // down to 29 before it recovers.
    void adcErrorCounter()
    {
        DddDriver driver;
        driver.setDddType(DddDriver::DddTypeAdc);
        SystemIo::AdcVoltageInDriver* const adc = driver.adcVoltageInDriver();
        adc->create(QStringLiteral("in"), IioDir, QStringLiteral("11"), true, 800, 0, true);
        // The spy is made after create(), so nothing that its first poll causes is counted.
        QSignalSpy failed(&driver, &DddDriver::failedChanged);
        // One call is one poll period. 401 of 800 samples are the fewest that make it valid; for
        // an invalid reading no samples are pushed at all.
        const auto reading = [&adc](bool valid) {
            // 0.805664062 mV a unit: 1552 is 1250 mV, the middle of the range.
            for (int i = 0; valid && i < 401; ++i)
                adc->processDmaValue(1552);
            adc->processPollingTimeout();
        };

        reading(true);
        QVERIFY(!driver.isFailed());
        // 1552 * 0.805664062 = 1250.39 mV, which is 1800 after the fraction is cut.
        QCOMPARE(driver.rawAngle10thDeg(), 1800);
        for (int i = 0; i < 70; ++i)
            reading(false);
        QVERIFY(!driver.isFailed());
        reading(false);
        QVERIFY(driver.isFailed());
        // The failure leaves the last good angle in place.
        QCOMPARE(driver.rawAngle10thDeg(), 1800);
        // Each valid reading takes one off the count: 71 - 41 = 30 is still failed, and the 42nd
        // brings it to 29.
        for (int i = 0; i < 41; ++i)
            reading(true);
        QVERIFY(driver.isFailed());
        reading(true);
        QVERIFY(!driver.isFailed());
        QCOMPARE(failed.size(), 2);
    }

    // PWM variant: the capture's own counting decides, and a failed read never becomes a
    // raw angle of 0. A capture that publishes changes only still recovers on a reading
    // equal to the one before the failure.
    void pwmFailureFollowsTheCapture_data()
    {
        QTest::addColumn<bool>("alwaysEmit");
        QTest::addColumn<QByteArray>("recovered");
        QTest::addColumn<int>("angle");

        QTest::newRow("every reading, new angle") << true << QByteArray("1000000 275000\n") << 900;
        QTest::newRow("changes only, new angle") << false << QByteArray("1000000 275000\n") << 900;
        // The angle equals the one before the failure, so a capture that publishes changes only
        // has no new value to report. The recovery must reach the driver all the same.
        QTest::newRow("changes only, same angle") << false << QByteArray("1000000 500000\n") << 1800;
    }

    void pwmFailureFollowsTheCapture()
    {
        QFETCH(bool, alwaysEmit);
        QFETCH(QByteArray, recovered);
        QFETCH(int, angle);

        DddDriver driver;
        driver.setDddType(DddDriver::DddTypePwm);
        SystemIo::PwmCaptureDriver* const capture = driver.pwmCaptureDriver();
        // Read here, step by step, instead of on the capture thread.
        capture->create(QStringLiteral("Test"), m_root->file(CaptureFile), 50, 10, 2, alwaysEmit, false);

        ZYR_VERIFY_CALL(writeCapture("1000000 500000\n"));
        capture->readPwmDeviceFile();
        QVERIFY(driver.isFailed()); // the capture is still failed after one good read
        // No angle is taken over while the capture still counts as failed; the second good read
        // brings both the recovery and the angle.
        QCOMPARE(driver.rawAngle10thDeg(), 0);
        capture->readPwmDeviceFile();
        QVERIFY(!driver.isFailed());
        QCOMPARE(driver.rawAngle10thDeg(), 1800);
        // After a long good run it takes ten errors in a row.
        for (int i = 0; i < 8; ++i)
            capture->readPwmDeviceFile();
        QCOMPARE(capture->errorCount(), 0);

        ZYR_VERIFY_CALL(writeCapture("garbage\n"));
        // Both messages must be announced before the bad reads start, and the test fails if either
        // of them does not come.
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("readPwmDeviceFile\\(\\)"));
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("setFailed\\(true\\)"));
        // Nine bad reads change neither the state nor the angle; the tenth, after the loop, sets
        // the failure.
        for (int i = 0; i < 9; ++i) {
            capture->readPwmDeviceFile();
            QVERIFY(!driver.isFailed());
            QCOMPARE(driver.rawAngle10thDeg(), 1800);
        }
        capture->readPwmDeviceFile();
        QVERIFY(driver.isFailed());
        QCOMPARE(driver.rawAngle10thDeg(), 1800);

        ZYR_VERIFY_CALL(writeCapture(recovered));
        capture->readPwmDeviceFile();
        // As at the start, one good read is not enough to recover and the second one is.
        QVERIFY(driver.isFailed());
        capture->readPwmDeviceFile();
        QVERIFY(!driver.isFailed());
        QCOMPARE(driver.rawAngle10thDeg(), angle);
    }

    // The history steps rest once their result cannot change and resume with the next
    // raw angle, so an idle grinder is not woken every 3 ms.
    void historyRestsWhileTheAngleStands()
    {
        ZYR_VERIFY_CALL(writeCapture("1000000 500000\n"));
        DddDriver driver;
        // The arguments 0x44000000, 4 and 0 are the timer, chip and channel numbers that appear in
        // the path of CaptureFile, so the driver reads the file written above.
        driver.create(QStringLiteral("DddTest"), DddDriver::DddTypePwm, 0x44000000, 4, 0, IioDir, QStringLiteral("11"),
                      50, 10);
        QVERIFY(driver.isHistoryRunning());
        QTRY_COMPARE(driver.filterAngle10thDeg(), 1800);
        // Moving lasts 2 s after the last step.
        QTRY_VERIFY_WITH_TIMEOUT(!driver.isHistoryRunning(), 10000);
        QCOMPARE(driver.filterAngle10thDeg(), 1800);

        // Made while the history rests, so it counts just the way from 1800 to 900.
        QSignalSpy filter(&driver, &DddDriver::filterAngleChanged);
        ZYR_VERIFY_CALL(writeCapture("1000000 275000\n"));
        QTRY_VERIFY(driver.isHistoryRunning());
        QTRY_COMPARE(driver.filterAngle10thDeg(), 900);
        // 900 tenths over 20 steps are 45 a step, so each step changes the angle; the limit leaves
        // room for one signal fewer.
        QVERIFY(filter.size() >= 19); // the average runs over 20 steps
        QTRY_VERIFY_WITH_TIMEOUT(!driver.isHistoryRunning(), 10000);
        QCOMPARE(driver.filterAngle10thDeg(), 900);
    }

    void calibration()
    {
        DddDriver driver;
        driver.setFilterAngle10thDeg(1234);
        // The raw angle differs from the filter angle on purpose, to show which of the two becomes
        // the zero point.
        driver.processNewRawAngle(1300);
        driver.calibrateDdd();
        QCOMPARE(driver.calibrationAngle10thDeg(), 1234);
        QCOMPARE(driver.calibratedFilterAngle10thDeg(), 0);
        // The zero point comes from the filter angle and applies to the raw angle too: 1300 - 1234
        // = 66.
        QCOMPARE(driver.calibratedRawAngle10thDeg(), 66);
        driver.setFilterAngle10thDeg(1000);
        // 1000 - 1234 stays negative and is not wrapped to 3366, so whoever uses a calibrated
        // angle has to wrap it, as DddCouple::sensorAngleToDddValue() does.
        QCOMPARE(driver.calibratedFilterAngle10thDeg(), -234);
    }
};

QTEST_GUILESS_MAIN(TestDddDriver)
#include "tst_ddddriver.moc"
