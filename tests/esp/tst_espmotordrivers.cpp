/*
 * These tests check the stepper and the DC Hall motor driver in both directions against a
 * simulated board. For commands, a table row names a call, and the single frame that reached the
 * board is compared by type and field bytes. For reports, a test either sends a hand-made status
 * and waits for its acknowledgement, or lets the simulated motor run, and then reads the driver's
 * properties and signals. Hand-made DC Hall reports need a settled link, or the board's own report
 * could mix with them. Link loss is forced by stopping the pongs.
 */
#include "EspDcHallMotorDriver.h"
#include "EspStepperMotorDriver.h"
#include "EspTestSupport.h"
#include "EventWait.h"

namespace {

// The payload's field bytes as they went over the wire.
QByteArray fieldBytes(const EspBoardSim::Frame& frame)
{
    // The bytes come from the payload object kept in the frame; serialize() is called first and
    // serializedData() then hands them out.
    frame.payload->serialize();
    return frame.payload->serializedData();
}

// Each call creates a new payload, so a repeated status is sent as a separate object with the same
// content.
Payload::StepperMotorStatus* stepperStatus(bool valid, bool running, bool fault)
{
    auto* status = new Payload::StepperMotorStatus;
    status->valid().setValue(valid);
    status->motorRunning().setValue(running);
    status->faultPinActive().setValue(fault);
    return status;
}

// The run time and the test status have defaults, because the overshoot tests care about the first
// three values alone.
Payload::DcHallStatus* dcHallStatus(bool valid, bool running, quint32 stepCounter, quint64 runTime = 0,
                                    Payload::DcHallStatus::MotorTestStatus test = Payload::DcHallStatus::Idle)
{
    auto* status = new Payload::DcHallStatus;
    status->valid().setValue(valid);
    status->motorRunning().setValue(running);
    status->stepCounter().setValue(stepCounter);
    status->motorRunTime().setValue(runTime);
    status->motorTestStatus().setValue(test);
    return status;
}

// Fixes the driver id and the name for all stepper tests. The name is part of the log lines
// checked below, such as "stopMotor AgsaStepperMotor".
struct StepperLink : DriverLink<EspStepperMotorDriver>
{
    StepperLink()
        : DriverLink(DriverId::AgsaStepperMotor, QStringLiteral("AgsaStepperMotor"))
    {
    }
};

struct DcHallLink : DriverLink<EspDcHallMotorDriver>
{
    DcHallLink()
        : DriverLink(DriverId::PduDcHallMotor, QStringLiteral("PduDcHallMotor"))
    {
    }
};

// Both command tables share these columns. The command text picks the branch in the test, and the
// payload type is an int so that -1 can stand for no frame.
void addCommandColumns()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<int>("payloadType");
    QTest::addColumn<QByteArray>("fields");
}

// The command reached the board as one frame of this payload class with these field
// bytes; payloadType -1: nothing was sent.
void compareSentCommand(SimLink& link, DriverId driverId, int payloadType, const QByteArray& fields)
{
    // A failed check in here leaves this function alone and not the calling test, which is why the
    // callers wrap it in ZYR_VERIFY_CALL. The sync comes first, so that a frame still on its way
    // is not missed.
    QVERIFY(link.syncToBoard());
    const auto sent = link.sent(driverId);
    if (payloadType < 0) {
        QVERIFY(sent.isEmpty());
        return;
    }
    // The whole list since the link was made is counted, so this also shows that neither the
    // link-up nor a setter sent a command of its own. It must hold before first() is used.
    QCOMPARE(sent.size(), 1);
    QCOMPARE(int(sent.first().type), payloadType);
    // Compared as hex text, so that a failure prints readable bytes.
    QCOMPARE(fieldBytes(sent.first()).toHex(), fields.toHex());
}

} // namespace

// Every test function, and every row of a table, makes its own link and driver, so stored values
// of one case can't reach the next.
class TstEspMotorDrivers : public QObject
{
    Q_OBJECT

private slots:
    // Numbers travel as four bytes, lowest byte first, after one byte for the direction: a start
    // frequency of 500 becomes f4010000. The step variant puts the step count between the
    // direction and the frequencies.
    void stepperCommands_data()
    {
        addCommandColumns();
        QTest::newRow("startMotor with values") << "startMotor4" << int(PayloadType::StepperMotorStart)
                                                << QByteArray::fromHex("01f4010000e803000005000000");
        QTest::newRow("startMotor stored")
            << "startMotor" << int(PayloadType::StepperMotorStart) << QByteArray::fromHex("0058020000b004000007000000");
        QTest::newRow("startMotorSteps with values") << "startMotorSteps5" << int(PayloadType::StepperMotorStartSteps)
                                                     << QByteArray::fromHex("00fa00000090010000200300000300000"
                                                                            "0");
        QTest::newRow("startMotorSteps defaults") << "startMotorSteps" << int(PayloadType::StepperMotorStartSteps)
                                                  << QByteArray::fromHex("00e8030000f4010000e803000005000000");
        QTest::newRow("stopMotor") << "stopMotor" << int(PayloadType::StepperMotorStop) << QByteArray();
        QTest::newRow("new run frequency")
            << "change1500" << int(PayloadType::StepperMotorChangeRunFrequency) << QByteArray::fromHex("dc050000");
        // The driver starts with a run frequency of 1000, so asking for 1000 again is no change
        // and nothing is sent.
        QTest::newRow("same run frequency") << "change1000" << -1 << QByteArray();
    }

    void stepperCommands()
    {
        QFETCH(QString, command);
        QFETCH(int, payloadType);
        QFETCH(QByteArray, fields);
        StepperLink link;
        EspStepperMotorDriver& stepper = link.driver;
        QVERIFY(link.openAlive());
        // The rows without arguments send these initial values or build on them, so they are
        // confirmed before the command runs.
        QCOMPARE(stepper.steps(), 1000);
        QCOMPARE(stepper.startFrequency(), 500);
        QCOMPARE(stepper.runFrequency(), 1000);
        QCOMPARE(stepper.rampFreqPerStep(), 5);
        QCOMPARE(stepper.direction(), false);

        // Created before the command, so that it catches the log line the command writes.
        LogCapture log;
        if (command == "startMotor4") {
            // The arguments are also stored in the driver. The direction shows it here, because
            // the other three equal the initial values.
            stepper.startMotor(true, 500, 1000, 5);
            QCOMPARE(stepper.direction(), true);
            QVERIFY(log.containsAnywhere(
                "zyr.esp", "startMotor AgsaStepperMotor / Dir true / StartFreq500 / RunFreq1000 / RampFreqPerStep5"));
        } else if (command == "startMotor") {
            // The setters store and send nothing; the later start sends all four values in one
            // frame.
            stepper.setDirection(false);
            stepper.setStartFrequency(600);
            stepper.setRunFrequency(1200);
            stepper.setRampFreqPerStep(7);
            stepper.startMotor();
        } else if (command == "startMotorSteps5") {
            stepper.startMotorSteps(false, 250, 400, 800, 3);
            QCOMPARE(stepper.steps(), 250);
            QCOMPARE(stepper.startFrequency(), 400);
            QCOMPARE(stepper.runFrequency(), 800);
            QCOMPARE(stepper.rampFreqPerStep(), 3);
        } else if (command == "startMotorSteps") {
            // Nothing was set before, so the frame carries the initial 1000 steps, 500, 1000 and
            // 5.
            stepper.startMotorSteps();
        } else if (command == "stopMotor") {
            stepper.stopMotor();
            QVERIFY(log.containsAnywhere("zyr.esp", "stopMotor AgsaStepperMotor"));
        } else if (command == "change1500") {
            QSignalSpy changed(&stepper, &EspStepperMotorDriver::runFrequencyChanged);
            // Unlike setRunFrequency, this also sends a frame, and that frame holds nothing but
            // the new frequency.
            stepper.changeRunFrequency(1500);
            QCOMPARE(changed.size(), 1);
            QCOMPARE(stepper.runFrequency(), 1500);
        } else if (command == "change1000") {
            stepper.changeRunFrequency(1000);
        }
        ZYR_VERIFY_CALL(compareSentCommand(link, DriverId::AgsaStepperMotor, payloadType, fields));
    }

    void stepperFollowsTheReportedStatus()
    {
        StepperLink link;
        EspStepperMotorDriver& stepper = link.driver;
        QSignalSpy running(&stepper, &EspStepperMotorDriver::runningChanged);
        QSignalSpy valid(&stepper, &EspStepperMotorDriver::validChanged);
        QVERIFY(link.openAlive());
        // The driver becomes valid through the board's first status report, which can arrive after
        // the link is already alive.
        ZYR_TRY_VERIFY(stepper.isValid(), 10000);

        // The simulated motor runs its steps and reports the stop.
        stepper.startMotorSteps(true, 100, 500, 2000, 5);
        // Two changes mean that the motor was seen both starting and stopping. Checking
        // isRunning() for false instead could pass before the start was reported.
        ZYR_TRY_VERIFY(running.size() == 2, 10000);
        QCOMPARE(running.at(0).at(0).toBool(), true);
        QCOMPARE(running.at(1).at(0).toBool(), false);
        // With the direction set to true the position counts up from 0, by exactly the 100 steps
        // asked for.
        QCOMPARE(link.esp()->stepper().position, qint64(100));

        // A repeated status: no property signal, but statusChanged.
        QSignalSpy status(&stepper, &EspStepperMotorDriver::statusChanged);
        QSignalSpy fault(&stepper, &EspStepperMotorDriver::faultPinActiveChanged);
        // Equal to what the driver already knows: valid, stopped, no fault. The counts of the
        // running and fault signals must therefore not move.
        QVERIFY(link.sendAndWaitAck(DriverId::AgsaStepperMotor, stepperStatus(true, false, false)));
        QVERIFY(link.sendAndWaitAck(DriverId::AgsaStepperMotor, stepperStatus(true, false, false)));
        // A status repeated for a late Ack reaches the driver again, as a state does.
        QVERIFY(status.size() >= 2);
        QCOMPARE(running.size(), 2);
        QCOMPARE(fault.size(), 0);

        link.esp()->setStepperFault(true);
        ZYR_TRY_VERIFY(stepper.isFaultPinActive(), 10000);
        QCOMPARE(fault.size(), 1);

        // Link loss: not valid, not running; the fault pin keeps its last state.
        QVERIFY(link.sendAndWaitAck(DriverId::AgsaStepperMotor, stepperStatus(true, true, true)));
        QVERIFY(stepper.isRunning());
        // Announced before the pongs stop, because the message comes during the wait. Qt Test
        // fails the test if it does not come.
        QTest::ignoreMessage(QtCriticalMsg, "EspProtocolStack::setAlive() died");
        link.esp()->setPongsEnabled(false);
        ZYR_TRY_VERIFY(!link.stack.isAlive(), 10000);
        QVERIFY(!stepper.isValid());
        QVERIFY(!stepper.isRunning());
        QVERIFY(stepper.isFaultPinActive());
        QCOMPARE(valid.last().at(0).toBool(), false);
    }

    // The frame order differs from the call order. startMotorSteps takes steps, duty and
    // frequency, but the frame carries duty, frequency and then steps: 1200, 600 and 7000 go out
    // as 600, 7000, 1200.
    void dcHallCommands_data()
    {
        addCommandColumns();
        QTest::newRow("startMotor with values")
            << "startMotor2" << int(PayloadType::DcHallStartMotor) << QByteArray::fromHex("2c010000a00f0000");
        QTest::newRow("startMotor stored")
            << "startMotor" << int(PayloadType::DcHallStartMotor) << QByteArray::fromHex("f401000088130000");
        QTest::newRow("startMotorSteps with values") << "startMotorSteps3" << int(PayloadType::DcHallStartMotorSteps)
                                                     << QByteArray::fromHex("58020000581b0000b0040000");
        QTest::newRow("startMotorSteps stored") << "startMotorSteps" << int(PayloadType::DcHallStartMotorSteps)
                                                << QByteArray::fromHex("f401000088130000e8030000");
        QTest::newRow("stopMotor") << "stopMotor" << int(PayloadType::DcHallStopMotor) << QByteArray();
        QTest::newRow("testMotor") << "testMotor" << int(PayloadType::DcHallTestMotor) << QByteArray();
    }

    void dcHallCommands()
    {
        QFETCH(QString, command);
        QFETCH(int, payloadType);
        QFETCH(QByteArray, fields);
        DcHallLink link;
        EspDcHallMotorDriver& motor = link.driver;
        QVERIFY(link.openAlive());
        // The stored rows send exactly these values, so a changed default would show up here
        // before the byte comparison.
        QCOMPARE(motor.steps(), 1000);
        QCOMPARE(motor.pwmDuty10th(), 500);
        QCOMPARE(motor.pwmFrequency(), 5000);

        LogCapture log;
        if (command == "startMotor2") {
            // The values given are stored as well as sent, so a later start without arguments
            // would use them.
            motor.startMotor(300, 4000);
            QCOMPARE(motor.pwmDuty10th(), 300);
            QCOMPARE(motor.pwmFrequency(), 4000);
            QVERIFY(log.containsAnywhere("zyr.esp", "startMotor PduDcHallMotor / PwmDuty10th 300 / PwmFrequency 4000"));
        } else if (command == "startMotor") {
            motor.startMotor();
        } else if (command == "startMotorSteps3") {
            motor.startMotorSteps(1200, 600, 7000);
            QCOMPARE(motor.steps(), 1200);
            // The log line says startMotor for the step variant too; the steps in it tell the two
            // apart.
            QVERIFY(log.containsAnywhere(
                "zyr.esp", "startMotor PduDcHallMotor / Steps 1200 / PwmDuty10th 600 / PwmFrequency 7000"));
        } else if (command == "startMotorSteps") {
            motor.startMotorSteps();
        } else if (command == "stopMotor") {
            motor.stopMotor();
            QVERIFY(log.containsAnywhere("zyr.esp", "stopMotor PduDcHallMotor"));
        } else if (command == "testMotor") {
            motor.testMotor();
        }
        ZYR_VERIFY_CALL(compareSentCommand(link, DriverId::PduDcHallMotor, payloadType, fields));
    }

    // Overshoot is the step counter minus the target of 1000, taken when a valid report says the
    // motor has stopped: 1030 gives 30. Stopping short gives 0 and not a wrapped unsigned number,
    // and a running motor gives 0. An invalid report leaves the earlier value.
    void dcHallOvershoot_data()
    {
        QTest::addColumn<bool>("valid");
        QTest::addColumn<bool>("running");
        QTest::addColumn<uint>("stepCounter");
        QTest::addColumn<uint>("overshoot");
        QTest::newRow("stopped past the target") << true << false << 1030u << 30u;
        QTest::newRow("stopped short of the target") << true << false << 990u << 0u;
        QTest::newRow("stopped on the target") << true << false << 1000u << 0u;
        QTest::newRow("running") << true << true << 1030u << 0u;
        QTest::newRow("invalid keeps the last value") << false << false << 1500u << 17u;
    }

    void dcHallOvershoot()
    {
        QFETCH(bool, valid);
        QFETCH(bool, running);
        QFETCH(uint, stepCounter);
        QFETCH(uint, overshoot);
        DcHallLink link;
        EspDcHallMotorDriver& motor = link.driver;
        // Settled: the board's own status report of the link-up cannot overtake ours.
        QVERIFY(link.openSettled());
        // Sets the target of 1000 steps against which the reports below are measured.
        motor.startMotorSteps(1000, 500, 5000);
        // Gives the driver an overshoot of 17 first. No other row expects 17, so it shows whether
        // the second report was worked out anew or, when invalid, left the value alone.
        QVERIFY(link.sendAndWaitAck(DriverId::PduDcHallMotor, dcHallStatus(true, false, 1017)));
        QCOMPARE(motor.overshootSteps(), 17u);

        QVERIFY(link.sendAndWaitAck(DriverId::PduDcHallMotor, dcHallStatus(valid, running, stepCounter)));
        QCOMPARE(motor.overshootSteps(), overshoot);
        // The counter is taken from an invalid report too: 1500 is stored although the overshoot
        // stays at 17.
        QCOMPARE(motor.stepCounter(), stepCounter);
        QCOMPARE(motor.isValid(), valid);
        QCOMPARE(motor.isRunning(), running);
    }

    void dcHallStatusAndLinkLoss()
    {
        DcHallLink link;
        EspDcHallMotorDriver& motor = link.driver;
        QVERIFY(link.openSettled());

        // The spies are made after the link has settled, so that the exact counts below cover the
        // two reports sent here and nothing from the link-up.
        QSignalSpy status(&motor, &EspDcHallMotorDriver::statusChanged);
        QSignalSpy steps(&motor, &EspDcHallMotorDriver::stepCounterChanged);
        QSignalSpy runTime(&motor, &EspDcHallMotorDriver::runTimeMsChanged);
        QSignalSpy test(&motor, &EspDcHallMotorDriver::motorTestStatusChanged);
        // Only the low 32 bits of the run time count.
        QVERIFY(link.sendAndWaitAck(DriverId::PduDcHallMotor,
                                    dcHallStatus(true, true, 55, 0x100000010ull, Payload::DcHallStatus::Running)));
        // 0x100000010 has one bit above the low 32; without it 0x10 remains, which is 16.
        QCOMPARE(motor.runTimeMs(), 16);
        QCOMPARE(motor.motorTestStatusQml(), 2);
        QCOMPARE(motor.motorTestStatus(), Payload::DcHallStatus::Running);
        QCOMPARE(test.size(), 1);
        QVERIFY(link.sendAndWaitAck(DriverId::PduDcHallMotor,
                                    dcHallStatus(true, true, 55, 0x100000010ull, Payload::DcHallStatus::Running)));
        // statusChanged comes with every report, the property signals with a changed value. The
        // second, identical report raises just the first of these counts.
        QCOMPARE(status.size(), 2);
        QCOMPARE(steps.size(), 1);
        QCOMPARE(runTime.size(), 1);
        QCOMPARE(test.size(), 1);

        QTest::ignoreMessage(QtCriticalMsg, "EspProtocolStack::setAlive() died");
        link.esp()->setPongsEnabled(false);
        ZYR_TRY_VERIFY(!link.stack.isAlive(), 10000);
        // Losing the link clears what describes the present, valid and running. The step counter
        // and the run time keep the last reported values.
        QVERIFY(!motor.isValid());
        QVERIFY(!motor.isRunning());
        QCOMPARE(motor.stepCounter(), 55u);
        QCOMPARE(motor.runTimeMs(), 16);
    }

    void dcHallNeverReportsPassedOrPresent_data()
    {
        QTest::addColumn<int>("testStatus");
        // One row for each test status from 0 to 4, named after its number.
        for (int value = 0; value <= 4; ++value)
            QTest::newRow(qPrintable(QString::number(value))) << value;
    }

    // Sends each status in a valid report. The number comes back unchanged through the getter and
    // the property, while the two flags stay false for all five.
    void dcHallNeverReportsPassedOrPresent()
    {
        QFETCH(int, testStatus);
        DcHallLink link;
        EspDcHallMotorDriver& motor = link.driver;
        QVERIFY(link.openSettled());
        QVERIFY(link.sendAndWaitAck(
            DriverId::PduDcHallMotor,
            dcHallStatus(true, false, 0, 0, static_cast<Payload::DcHallStatus::MotorTestStatus>(testStatus))));
        QCOMPARE(motor.motorTestStatusQml(), testStatus);
        QCOMPARE(motor.property("motorTestStatus").toInt(), testStatus);
        QVERIFY(!motor.isMotorTestPassed());
        QVERIFY(!motor.property("motorTestPassed").toBool());
        QVERIFY(!motor.isPduPresent());
    }

    void dcHallRunAgainstTheSimulatedPdu()
    {
        DcHallLink link;
        // Set before the link opens, so the PDU is there from the first report on.
        link.esp()->setPduPresent(true);
        EspDcHallMotorDriver& motor = link.driver;
        QVERIFY(link.openAlive());
        QSignalSpy running(&motor, &EspDcHallMotorDriver::runningChanged);
        motor.startMotorSteps(120, 500, 5000);
        // Waits for the start and the stop, so the counter read below is the final one.
        ZYR_TRY_VERIFY(running.size() == 2, 10000);
        QVERIFY(!motor.isRunning());
        QCOMPARE(motor.stepCounter(), 123u);
        // The simulated motor stops at 123 after being asked for 120, which leaves 3 steps of
        // overshoot.
        QCOMPARE(motor.overshootSteps(), 3u);

        QSignalSpy test(&motor, &EspDcHallMotorDriver::motorTestStatusChanged);
        motor.testMotor();
        ZYR_TRY_VERIFY(motor.motorTestStatus() == Payload::DcHallStatus::Passed, 10000);
        // At least one other status must have been reported before Passed; a direct jump would
        // count a single change.
        QVERIFY(test.size() >= 2);
    }
};

// Provides the main function and an event loop without a GUI, which the links, timers and waits
// need.
QTEST_GUILESS_MAIN(TstEspMotorDrivers)
#include "tst_espmotordrivers.moc"
