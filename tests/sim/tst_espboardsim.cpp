/*
 * Exercises the simulated ESP board frame by frame through its serial port, and the byte channel
 * on its own. In the board tests a raw client sends payloads with chosen message and repeat
 * counters, and the results are read from two sides: the frames the client collected and the state
 * the board object keeps. Everything in between is asynchronous, so a test first waits for an
 * answer, a report or a state change and only then compares. To prove that something did not
 * happen, several tests send a later frame and wait for its answer. The channel tests need no
 * board and compare the bytes pushed in with the bytes delivered.
 */
#include "EventWait.h"
#include "RawBoardClient.h"

#include <QElapsedTimer>

namespace {

// A board and a client joined by the board's port, built anew in every test that uses it, so that
// counters and motor positions start fresh. Members are destroyed in reverse order: the client
// goes first, then the simulator, then the root folder. Keep that order when adding members.
struct Bench
{
    TestRoot root;
    BoardSimulator sim;
    RawBoardClient client;

    // The order matters: the port name is asked for only once the simulator has opened, and the
    // first failure ends the chain. Tests check the result before they send anything.
    bool open() { return root.isValid() && sim.open() && client.open(sim.portName()); }
    EspBoardSim* esp() { return sim.esp(); }

    // A firmware update command as the HMI sends it; the message counter follows the id.
    void sendUpdateCommand(Payload::SwUpdateCmd cmd, quint32 id, const QByteArray& data = QByteArray())
    {
        // The payload is passed on as a bare pointer and not deleted here. The message counter is
        // 200 plus the id, so transaction 3 travels as message 203, which is the number to use
        // when waiting for its acknowledgement. Small ids keep clear of the counters 300 and 301
        // that the restart test uses itself.
        auto* payload = new Payload::SwUpdateCommand;
        payload->cmd().setValue(cmd);
        payload->transactionId().setValue(id);
        payload->chunkData().setValue(data);
        client.send(DriverId::SwUpdate, 200 + id, 0, payload);
    }
};

// Builds a start command for a fixed number of steps. The motor starts at half the run frequency,
// by integer division: 4000 gives a start at 2000. The result is a bare pointer meant to go
// straight into the client's send, and a new one is needed for every transmission.
Payload::StepperMotorStartSteps* stepperSteps(bool direction, quint32 steps, quint32 frequency)
{
    auto* start = new Payload::StepperMotorStartSteps;
    start->direction().setValue(direction);
    start->steps().setValue(steps);
    start->startFrequency().setValue(frequency / 2);
    start->runFrequency().setValue(frequency);
    start->rampFreqPerStep().setValue(5);
    return start;
}

// Stands in for the MCU behind the board's tunnel and only records: the tunnelled bytes in order
// of arrival, and how often the board announced a restart. It never replies by itself; a test that
// wants a reply has the board send one.
class RecordingMcu : public SimMcuEndpoint
{
public:
    void processMcuCommand(const QByteArray& upppBytes) override { commands.append(upppBytes); }
    void processBoardRestart() override { ++restarts; }
    QList<QByteArray> commands;
    int restarts = 0;
};

} // namespace

// QtTest runs the private slots as tests, and a slot ending in _data supplies the rows for the
// slot of the same name. Nothing is shared between tests, so they can be run singly and in any
// order.
class TstEspBoardSim : public QObject
{
    Q_OBJECT

private slots:
    // A Ping is answered by a Pong that carries the Ping's own counter, here 77, rather than the
    // next number of the board's own count. With pongs disabled the board stays silent to pings
    // but goes on answering other drivers.
    void pongEchoesThePing()
    {
        Bench bench;
        QVERIFY(bench.open());
        QSignalSpy pong(bench.esp(), &EspBoardSim::pongSent);
        bench.client.send(DriverId::System, 77, 0, new Payload::Ping);
        ZYR_TRY_VERIFY(!bench.client.of(DriverId::System, PayloadType::Pong).isEmpty(), 10000);
        const auto pongs = bench.client.of(DriverId::System, PayloadType::Pong);
        QCOMPARE(pongs.first().msgCounter, 77u);
        QCOMPARE(pongs.first().repeatCounter, quint8(0));
        QCOMPARE(pong.size(), 1);

        bench.esp()->setPongsEnabled(false);
        bench.client.send(DriverId::System, 78, 0, new Payload::Ping);
        // Answered frames behind the ping show that it went unanswered.
        bench.client.send(DriverId::SpotLight, 79, 0, new Payload::PwmFadeIn);
        QVERIFY(bench.client.waitAnswer(DriverId::SpotLight, 79));
        // Still the one Pong from message 77; message 78 has added none.
        QCOMPARE(bench.client.of(DriverId::System, PayloadType::Pong).size(), 1);
    }

    // An answer is matched by driver, message counter and repeat counter together. The first
    // command therefore goes out with repeat counter 1, to show that the board copies that field
    // too instead of answering with 0.
    void commandsAreAcknowledgedWithTheirHeader()
    {
        Bench bench;
        QVERIFY(bench.open());
        auto* duty = new Payload::PwmSetDuty;
        duty->pwmDuty().setValue(120);
        bench.client.send(DriverId::StartStopLight, 10, 1, duty);
        QVERIFY(bench.client.waitAnswer(DriverId::StartStopLight, 10, 1));
        QCOMPARE(bench.client.answerTo(DriverId::StartStopLight, 10, 1)->type, PayloadType::Ack);
        QCOMPARE(bench.esp()->startStopLight().duty, 120u);
        QVERIFY(bench.esp()->startStopLight().lit);

        // Withheld acknowledgements: handled all the same, but no answer.
        bench.esp()->setAcksEnabled(false);
        bench.client.send(DriverId::StartStopLight, 11, 0, new Payload::PwmFadeOut);
        // With no acknowledgement to wait for, the board's own fade counter is the only sign that
        // the command arrived. Acknowledgements must stay off until then, or message 11 could
        // still be answered.
        ZYR_TRY_VERIFY(bench.esp()->startStopLight().fadeOutCount == 1, 10000);
        bench.esp()->setAcksEnabled(true);
        bench.client.send(DriverId::StartStopLight, 12, 0, new Payload::PwmFadeIn);
        QVERIFY(bench.client.waitAnswer(DriverId::StartStopLight, 12));
        // Message 12 was sent after 11 and has been answered by now, so a missing answer to 11 is
        // not merely a late one.
        QVERIFY(!bench.client.answerTo(DriverId::StartStopLight, 11, 0));
    }

    // The last argument of send spoils the frame's checksum. The board can still read the header,
    // so its Nack names message 20, repeat 2. The command itself must not be carried out: the fade
    // count stays at 0 while the error count goes to 1.
    void corruptedFrameGetsNackOne()
    {
        Bench bench;
        QVERIFY(bench.open());
        bench.client.send(DriverId::SpotLight, 20, 2, new Payload::PwmFadeIn, true);
        QVERIFY(bench.client.waitAnswer(DriverId::SpotLight, 20, 2));
        const auto* answer = bench.client.answerTo(DriverId::SpotLight, 20, 2);
        QCOMPARE(answer->type, PayloadType::Nack);
        QCOMPARE(int(answer->as<Payload::Nack>()->nackReason().value()), int(Payload::Nack::CrcError));
        QCOMPARE(bench.esp()->spotLight().fadeInCount, 0);
        QCOMPARE(bench.esp()->crcErrors(), 1u);
    }

    // Each row pairs a driver with a payload that is well formed but not meant for it. Both enums
    // travel as int and are cast back in the test, so the columns need no meta type for them.
    void unexpectedPayloadGetsNackFour_data()
    {
        QTest::addColumn<int>("driverId");
        QTest::addColumn<int>("payloadType");
        QTest::newRow("button takes no commands") << int(DriverId::StartStopButton) << int(PayloadType::PwmSetDuty);
        QTest::newRow("NTC takes no commands") << int(DriverId::NtcTemp) << int(PayloadType::PwmFadeIn);
        QTest::newRow("stepper and a DC hall stop")
            << int(DriverId::AgsaStepperMotor) << int(PayloadType::DcHallStopMotor);
        QTest::newRow("light and a stepper stop") << int(DriverId::SpotLight) << int(PayloadType::StepperMotorStop);
        QTest::newRow("system and a duty") << int(DriverId::System) << int(PayloadType::PwmSetDuty);
        QTest::newRow("MCU tunnel and a reply") << int(DriverId::Mcu) << int(PayloadType::McuReply);
        QTest::newRow("update and a status") << int(DriverId::SwUpdate) << int(PayloadType::SwUpdateStatus);
    }

    void unexpectedPayloadGetsNackFour()
    {
        QFETCH(int, driverId);
        QFETCH(int, payloadType);
        Bench bench;
        QVERIFY(bench.open());
        // createPayload hands back an owning pointer; release gives up that ownership because send
        // takes a bare pointer. The payload keeps its default values, since its type alone must
        // lead to the refusal.
        bench.client.send(DriverId(driverId), 30, 0, Payload::createPayload(PayloadType(payloadType)).release());
        QVERIFY(bench.client.waitAnswer(DriverId(driverId), 30));
        const auto* answer = bench.client.answerTo(DriverId(driverId), 30, 0);
        QCOMPARE(answer->type, PayloadType::Nack);
        QCOMPARE(int(answer->as<Payload::Nack>()->nackReason().value()), int(Payload::Nack::UnexpectedPayload));
    }

    // One broadcast request makes the board report for eight drivers in a fixed order. Other tests
    // lean on that order: the restart test takes the update status as the sign that the whole
    // round has arrived.
    void statusRequestBringsEveryReport()
    {
        Bench bench;
        QVERIFY(bench.open());
        bench.client.send(DriverId::Broadcast, 40, 0, new Payload::RequestDriverStatus);
        ZYR_TRY_VERIFY(bench.client.frames.size() >= 8, 10000);
        QVector<QPair<DriverId, PayloadType>> reports;
        for (const auto& frame : bench.client.frames)
            reports.append({ frame.driverId, frame.type });
        const QVector<QPair<DriverId, PayloadType>> expected{
            { DriverId::System, PayloadType::SystemStatus },
            { DriverId::PduDcHallMotor, PayloadType::DcHallStatus },
            { DriverId::AgsaStepperMotor, PayloadType::StepperMotorStatus },
            { DriverId::At24c16, PayloadType::EepromStatus },
            { DriverId::StartStopButton, PayloadType::DiscreteStatus },
            { DriverId::NtcTemp, PayloadType::AdcStatus },
            { DriverId::Wifi, PayloadType::WifiStatus },
            { DriverId::SwUpdate, PayloadType::SwUpdateStatus },
        };
        // The client acknowledges nothing here and the board repeats unacknowledged frames, so
        // more than eight may have come in. Only the first eight are compared.
        QCOMPARE(reports.mid(0, 8), expected);
        QCOMPARE(bench.esp()->statusRequestCount(), 1);
        // Board frame counters start at 1; a broadcast gets no answer.
        QCOMPARE(bench.client.frames.first().msgCounter, 1u);
        QVERIFY(!bench.client.answerTo(DriverId::Broadcast, 40, 0));
        const auto* button = bench.client.of(DriverId::StartStopButton, PayloadType::DiscreteStatus)
                                 .first()
                                 .as<Payload::DiscreteStatus>();
        QVERIFY(button->valid().value());
        // The button input is active low: untouched it reads high, and a pressed button reports
        // low.
        QVERIFY(button->discreteHigh().value());
        QCOMPARE(bench.client.of(DriverId::NtcTemp, PayloadType::AdcStatus)
                     .first()
                     .as<Payload::AdcStatus>()
                     ->adcVoltage()
                     .value(),
                 EspBoardSim::DefaultNtcReading);
    }

    // The client leaves the button report unacknowledged. The board then sends it three times,
    // with repeat counters 0, 1 and 2, and gives it up.
    void ownFramesAreRepeatedUntilAcknowledged()
    {
        Bench bench;
        QVERIFY(bench.open());
        QElapsedTimer clock;
        clock.start();
        bench.esp()->setButtonPressed(true);
        ZYR_TRY_VERIFY(!bench.esp()->givenUpFrames().isEmpty(), 10000);
        // The last transmission may still be on the line to the client.
        ZYR_TRY_VERIFY(bench.client.of(DriverId::StartStopButton, PayloadType::DiscreteStatus).size() >= 3, 10000);
        const auto reports = bench.client.of(DriverId::StartStopButton, PayloadType::DiscreteStatus);
        QCOMPARE(reports.size(), 3);
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(int(reports.at(i).repeatCounter), i);
            // A repetition keeps the message counter and changes only the repeat counter, which is
            // how a receiver can tell it from a new report.
            QCOMPARE(reports.at(i).msgCounter, reports.first().msgCounter);
            QVERIFY(!reports.at(i).as<Payload::DiscreteStatus>()->discreteHigh().value());
        }
        // Only a lower bound: it shows that the three transmissions were spaced out and not sent
        // back to back. An upper bound would fail on a busy machine.
        QVERIFY(clock.elapsed() >= 140);

        // An Ack after the first transmission ends it.
        bench.esp()->setButtonPressed(false);
        // Three transmissions of the press are already in the list, so the release report is the
        // fourth frame. Acknowledging it leaves one acknowledged frame and nothing pending.
        ZYR_TRY_VERIFY(bench.client.of(DriverId::StartStopButton, PayloadType::DiscreteStatus).size() == 4, 10000);
        bench.client.ack(bench.client.of(DriverId::StartStopButton, PayloadType::DiscreteStatus).last());
        ZYR_TRY_VERIFY(bench.esp()->ackedFrames().size() == 1, 10000);
        QCOMPARE(bench.esp()->pendingFrames(), 0);
    }

    void nackMakesTheBoardSendAgainAtOnce()
    {
        Bench bench;
        QVERIFY(bench.open());
        // A repeat only after twice the wait below: what comes within it answers the Nack.
        bench.esp()->setRepeatDelay(TestWait::SafetyNetMs);
        bench.esp()->setButtonPressed(true);
        ZYR_TRY_VERIFY(bench.client.frames.size() == 1, 10000);
        const auto first = bench.client.frames.first();
        auto* nack = new Payload::Nack;
        nack->nackReason().setValue(Payload::Nack::CrcError);
        // The Nack carries the counters of the frame it refuses, so that the board can tell which
        // pending frame to send again.
        bench.client.send(first.driverId, first.msgCounter, first.repeatCounter, nack);
        ZYR_TRY_VERIFY(bench.client.frames.size() == 2, TestWait::SafetyNetMs / 2);
        // A transmission caused by a Nack counts as a repetition just like one caused by the
        // timer, so it carries repeat counter 1.
        QCOMPARE(bench.client.frames.at(1).repeatCounter, quint8(1));
    }

    void repeatedCommandIsHandledOnce_data()
    {
        QTest::addColumn<int>("repeatDelayMs");
        QTest::addColumn<int>("lastRepeatAfterMs");
        QTest::newRow("prompt repeats") << int(EspBoardSim::DefaultRepeatDelayMs) << 0;
        // A link whose repeats are a second apart, on a machine so busy that the last one
        // comes 2.5 s after the first: still the same command, not a second one.
        QTest::newRow("late last repeat, slow link") << 1000 << 2500;
    }

    // Sends one start command three times under message counter 50. Every copy gets an Ack with
    // its own repeat counter, since the sender may have missed the earlier ones, but the motor
    // runs once: one start and position 40, where three runs would give 120. The board's lists
    // show the same, with three frames received and one processed.
    void repeatedCommandIsHandledOnce()
    {
        QFETCH(int, repeatDelayMs);
        QFETCH(int, lastRepeatAfterMs);
        Bench bench;
        QVERIFY(bench.open());
        bench.esp()->setRepeatDelay(repeatDelayMs);
        for (quint8 repeat : { 0, 1, 2 }) {
            if (repeat == 2)
                QTest::qWait(lastRepeatAfterMs); // the lateness itself is under test
            bench.client.send(DriverId::AgsaStepperMotor, 50, repeat, stepperSteps(true, 40, 4000));
            QVERIFY(bench.client.waitAnswer(DriverId::AgsaStepperMotor, 50, repeat));
            QCOMPARE(bench.client.answerTo(DriverId::AgsaStepperMotor, 50, repeat)->type, PayloadType::Ack);
        }
        // The position is final only when the motor stands, so the run has to end before the
        // comparisons.
        ZYR_TRY_VERIFY(!bench.esp()->stepper().running, 10000);
        QCOMPARE(bench.esp()->stepper().startCount, 1);
        QCOMPARE(bench.esp()->stepper().position, qint64(40));
        QCOMPARE(bench.esp()->processedFrames().size(), 1);
        QCOMPARE(bench.esp()->receivedFrames().size(), 3);
    }

    // The position is signed and counted from zero: 150 steps backward end at -150. The row
    // without steps covers a command that is accepted but causes no movement.
    void stepperMovesAndReports_data()
    {
        QTest::addColumn<bool>("direction");
        QTest::addColumn<quint32>("steps");
        QTest::addColumn<quint32>("frequency");
        QTest::addColumn<qint64>("position");
        QTest::newRow("forward") << true << 300u << 3000u << qint64(300);
        QTest::newRow("backward") << false << 150u << 1500u << qint64(-150);
        QTest::newRow("no steps") << true << 0u << 1000u << qint64(0);
    }

    void stepperMovesAndReports()
    {
        QFETCH(bool, direction);
        QFETCH(quint32, steps);
        QFETCH(quint32, frequency);
        QFETCH(qint64, position);
        Bench bench;
        QVERIFY(bench.open());
        // Both spies must exist before the command is sent, because a spy records only what is
        // emitted after its creation. One signal carries the absolute position, the other a
        // direction and an unsigned number of steps.
        QSignalSpy moved(bench.esp(), &EspBoardSim::stepperPositionChanged);
        QSignalSpy stepped(bench.esp(), &EspBoardSim::stepperStepped);
        QElapsedTimer clock;
        clock.start();
        bench.client.send(DriverId::AgsaStepperMotor, 60, 0, stepperSteps(direction, steps, frequency));
        // True once the newest report says the motor stands. Without any report it is false, so
        // the time before the command arrives is not mistaken for the end of the run.
        const auto stepperStopped = [&] {
            const auto reports = bench.client.of(DriverId::AgsaStepperMotor, PayloadType::StepperMotorStatus);
            return !reports.isEmpty() && !reports.last().as<Payload::StepperMotorStatus>()->motorRunning().value();
        };
        ZYR_TRY_VERIFY(stepperStopped(), TestWait::SafetyNetMs);
        const auto reports = bench.client.of(DriverId::AgsaStepperMotor, PayloadType::StepperMotorStatus);
        QCOMPARE(bench.esp()->stepper().position, position);
        // With no steps there is no running phase, so a single report comes and the checks on
        // movement and duration below do not apply.
        if (steps == 0) {
            QCOMPARE(reports.size(), 1);
            return;
        }
        // Running at the start, standing at the end; the run takes steps / frequency.
        QVERIFY(reports.first().as<Payload::StepperMotorStatus>()->motorRunning().value());
        // 300 steps at 3000 per second take 100 ms, so at least 80 ms must have passed after the
        // tolerance of 20. The steps are widened to 64 bits before the multiplication by 1000,
        // which could overflow 32 bits for large counts.
        QVERIFY(clock.elapsed() >= qint64(steps) * 1000 / frequency - 20);
        // How many moves the run takes depends on the ticks a busy machine gives it: every
        // move goes the commanded way, and together they make the commanded steps.
        QVERIFY(!moved.isEmpty());
        qint64 before = 0;
        for (const QList<QVariant>& move : qAsConst(moved)) {
            const qint64 at = move.at(0).toLongLong();
            QVERIFY2(direction ? at > before : at < before, qPrintable(QString::number(at)));
            before = at;
        }
        QCOMPARE(before, position);
        // The step signals must add up to the commanded number. The count has no sign, so the
        // direction is checked separately for each signal.
        quint32 total = 0;
        for (const QList<QVariant>& move : qAsConst(stepped)) {
            QCOMPARE(move.at(0).toBool(), direction);
            total += move.at(1).toUInt();
        }
        QCOMPARE(total, steps);
    }

    // A run without a step count goes on until it is stopped. The test changes its speed on the
    // way, stops it, and then sets the fault pin to show that a new start command is acknowledged
    // but moves nothing.
    void stepperContinuousRunStopAndFault()
    {
        Bench bench;
        QVERIFY(bench.open());
        auto* start = new Payload::StepperMotorStart;
        start->direction().setValue(true);
        start->runFrequency().setValue(2000);
        bench.client.send(DriverId::AgsaStepperMotor, 70, 0, start);
        // Waiting for some distance proves that the motor is really moving before its speed is
        // changed.
        ZYR_TRY_VERIFY(bench.esp()->stepper().position > 50, 10000);
        auto* faster = new Payload::StepperMotorChangeRunFrequency;
        faster->runFrequency().setValue(4000);
        bench.client.send(DriverId::AgsaStepperMotor, 71, 0, faster);
        ZYR_TRY_VERIFY(bench.esp()->stepper().runFrequency == 4000, 10000);
        bench.client.send(DriverId::AgsaStepperMotor, 72, 0, new Payload::StepperMotorStop);
        ZYR_TRY_VERIFY(!bench.esp()->stepper().running, 10000);
        // Read only after the motor stands, so that the comparison at the end can ask for exactly
        // the same position.
        const qint64 stoppedAt = bench.esp()->stepper().position;

        bench.esp()->setStepperFault(true);
        // The stop's own report may still be on its way: look at what comes after it.
        const int reportsBefore = bench.client.of(DriverId::AgsaStepperMotor, PayloadType::StepperMotorStatus).size();
        bench.client.send(DriverId::AgsaStepperMotor, 73, 0, stepperSteps(true, 100, 2000));
        QVERIFY(bench.client.waitAnswer(DriverId::AgsaStepperMotor, 73));
        // With the fault pin active the motor does not move, and the report says why.
        const auto faultReport = [&]() -> const Payload::StepperMotorStatus* {
            const auto reports = bench.client.of(DriverId::AgsaStepperMotor, PayloadType::StepperMotorStatus);
            for (int i = reportsBefore; i < reports.size(); ++i) {
                const auto* report = reports.at(i).as<Payload::StepperMotorStatus>();
                if (report->faultPinActive().value())
                    return report;
            }
            return nullptr;
        };
        ZYR_TRY_VERIFY(faultReport(), 10000);
        QVERIFY(!faultReport()->motorRunning().value());
        QCOMPARE(bench.esp()->stepper().position, stoppedAt);
    }

    // Without the PDU a motor test ends as failed and its report is marked invalid. With the PDU
    // present the same driver runs and delivers valid reports.
    void dcHallMotorWithAndWithoutPdu()
    {
        Bench bench;
        QVERIFY(bench.open());
        bench.client.send(DriverId::PduDcHallMotor, 80, 0, new Payload::DcHallTestMotor);
        const auto failedReported = [&] {
            const auto reports = bench.client.of(DriverId::PduDcHallMotor, PayloadType::DcHallStatus);
            return !reports.isEmpty()
                && reports.last().as<Payload::DcHallStatus>()->motorTestStatus().value()
                == Payload::DcHallStatus::Failed;
        };
        ZYR_TRY_VERIFY(failedReported(), 10000);
        QVERIFY(!bench.client.of(DriverId::PduDcHallMotor, PayloadType::DcHallStatus)
                     .last()
                     .as<Payload::DcHallStatus>()
                     ->valid()
                     .value());

        bench.esp()->setPduPresent(true);
        auto* run = new Payload::DcHallStartMotorSteps;
        run->pwmDuty10th().setValue(500);
        run->steps().setValue(100);
        bench.client.send(DriverId::PduDcHallMotor, 81, 0, run);
        const auto runFinished = [&] {
            const auto reports = bench.client.of(DriverId::PduDcHallMotor, PayloadType::DcHallStatus);
            const auto* last = reports.last().as<Payload::DcHallStatus>();
            // Reports from the failed test are still in the list. The valid flag rules those out,
            // and a step count above zero rules out a report of a motor that has not run yet. The
            // list cannot be empty here, because the first half of the test has waited for a
            // report.
            return last->valid().value() && !last->motorRunning().value() && last->stepCounter().value() > 0;
        };
        ZYR_TRY_VERIFY(runFinished(), 10000);
        const auto* last
            = bench.client.of(DriverId::PduDcHallMotor, PayloadType::DcHallStatus).last().as<Payload::DcHallStatus>();
        // The motor runs on a little after the commanded 100 steps: the counter ends at 103.
        QCOMPARE(last->stepCounter().value(), 103u);
        QVERIFY(last->motorRunTime().value() > 0);
    }

    void eepromFlashAndHostInfo()
    {
        Bench bench;
        QVERIFY(bench.open());
        auto* flash = new Payload::EepromFlash;
        flash->productNo().setValue("P-77");
        flash->serialNo().setValue("S-88");
        bench.client.send(DriverId::At24c16, 90, 0, flash);
        ZYR_TRY_VERIFY(!bench.client.of(DriverId::At24c16, PayloadType::EepromStatus).isEmpty(), 10000);
        const auto* status
            = bench.client.of(DriverId::At24c16, PayloadType::EepromStatus).last().as<Payload::EepromStatus>();
        QCOMPARE(status->productNo().value(), QByteArray("P-77"));
        QCOMPARE(status->serialNo().value(), QByteArray("S-88"));

        // Host information goes out as a broadcast, which gets no answer, so the board's signal is
        // what the test waits for. The spy has to be in place before the frame is sent.
        QSignalSpy host(bench.esp(), &EspBoardSim::hostInfoReceived);
        auto* info = new Payload::HostInfo;
        info->hostName().setValue("qo-sivra-123");
        info->serialNo().setValue("123");
        info->firmwareVersionNo().setValue("9.9");
        bench.client.send(DriverId::Broadcast, 91, 0, info);
        ZYR_TRY_VERIFY(host.count() >= 1, 10000);
        QCOMPARE(bench.esp()->hostName(), QByteArray("qo-sivra-123"));
        QCOMPARE(bench.esp()->hostFirmwareVersion(), QByteArray("9.9"));
    }

    // Modes 1 and 2 have an access point, modes 2 and 3 a station, and mode 0 has neither and
    // reports an invalid status. The station address expected with DHCP is not part of the
    // configuration sent, so it has to come from the board; the static row expects the configured
    // address back.
    void wifiStatusFollowsTheConfiguration_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("dhcp");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QByteArray>("apIp");
        QTest::addColumn<QByteArray>("staIp");
        QTest::newRow("off") << 0 << true << false << QByteArray() << QByteArray();
        QTest::newRow("access point") << 1 << true << true << QByteArray("192.168.4.1") << QByteArray();
        QTest::newRow("both") << 2 << true << true << QByteArray("192.168.4.1") << QByteArray("192.168.1.77");
        QTest::newRow("station, static") << 3 << false << true << QByteArray() << QByteArray("10.1.2.3");
    }

    void wifiStatusFollowsTheConfiguration()
    {
        QFETCH(int, mode);
        QFETCH(bool, dhcp);
        QFETCH(bool, valid);
        QFETCH(QByteArray, apIp);
        QFETCH(QByteArray, staIp);
        Bench bench;
        QVERIFY(bench.open());
        // Apart from mode and DHCP the configuration is the same in every row. An empty address in
        // the report therefore follows from the mode and not from a missing setting.
        auto* config = new Payload::WifiConfig;
        config->wifiMode().setValue(Payload::WifiMode(mode));
        config->apSsid().setValue("Zyr");
        config->apPassword().setValue("secret");
        config->apIp().setValue("192.168.4.1");
        config->staDhcp().setValue(dhcp);
        config->staStaticIp().setValue("10.1.2.3");
        bench.client.send(DriverId::Wifi, 100, 0, config);
        ZYR_TRY_VERIFY(!bench.client.of(DriverId::Wifi, PayloadType::WifiStatus).isEmpty(), 10000);
        const auto* status = bench.client.of(DriverId::Wifi, PayloadType::WifiStatus).last().as<Payload::WifiStatus>();
        QCOMPARE(status->valid().value(), valid);
        QCOMPARE(status->apIp().value(), apIp);
        QCOMPARE(status->staIp().value(), staIp);
        // The access point's hardware address is reported exactly when its IP address is.
        QCOMPARE(status->apMac().value().isEmpty(), apIp.isEmpty());
        QCOMPARE(bench.esp()->wifi().configCount, 1);
        // The answer comes before the report it causes.
        QVERIFY(bench.client.answerTo(DriverId::Wifi, 100, 0) < &bench.client.frames.last());
    }

    // Walks through a whole update: data before Begin is refused, then Begin, Data and Finish
    // succeed. Finish alone does not change the running version, which stays 1.0.0 until the
    // restart and is 1.0.1 after it.
    void firmwareUpdateAndRestart()
    {
        Bench bench;
        QVERIFY(bench.open());
        // Long enough that a busy machine still finds the board restarting after the command's
        // answer, and its Ping gets there while it is.
        bench.esp()->setRestartTime(3000);
        // Sends one step and waits until the newest update status carries its transaction id. The
        // ids must differ within the test, or the status of an earlier step would end the wait too
        // soon.
        auto command = [&](Payload::SwUpdateCmd cmd, quint32 id, const QByteArray& data = QByteArray()) {
            bench.sendUpdateCommand(cmd, id, data);
            const auto statusAnswered = [&] {
                const auto reports = bench.client.of(DriverId::SwUpdate, PayloadType::SwUpdateStatus);
                return !reports.isEmpty()
                    && reports.last().as<Payload::SwUpdateStatus>()->transactionId().value() == id;
            };
            return TestWait::waitUntil(statusAnswered, TestWait::SafetyNetMs);
        };
        // Needs at least one update status in the list, so it is called only after command has
        // returned true.
        auto lastStatus = [&] {
            return bench.client.of(DriverId::SwUpdate, PayloadType::SwUpdateStatus)
                .last()
                .as<Payload::SwUpdateStatus>();
        };
        QVERIFY(command(Payload::SwUpdateCmd::Data, 1, "early"));
        QVERIFY(!lastStatus()->success().value());
        QVERIFY(command(Payload::SwUpdateCmd::Begin, 2));
        QVERIFY(lastStatus()->success().value());
        QVERIFY(command(Payload::SwUpdateCmd::Data, 3, EspBoardSim::makeFirmwareImage("image")));
        QVERIFY(command(Payload::SwUpdateCmd::Finish, 4));
        QVERIFY(lastStatus()->success().value());
        QCOMPARE(lastStatus()->cmd().value(), Payload::SwUpdateCmd::Finish);
        QCOMPARE(lastStatus()->swVersionNo().value(), QByteArray("1.0.0"));

        // Created before the Restart command, so that the signal cannot slip by while the test
        // waits for the answer.
        QSignalSpy restarted(bench.esp(), &EspBoardSim::restarted);
        QVERIFY(command(Payload::SwUpdateCmd::Restart, 5));
        ZYR_TRY_VERIFY(bench.esp()->isRestarting(), TestWait::SafetyNetMs);
        // Silent while restarting.
        bench.client.send(DriverId::System, 300, 0, new Payload::Ping);
        ZYR_TRY_VERIFY(restarted.count() >= 1, TestWait::SafetyNetMs);
        QVERIFY(bench.client.of(DriverId::System, PayloadType::Pong).isEmpty());
        QCOMPARE(bench.esp()->swUpdate().firmwareVersion, QStringLiteral("1.0.1"));
        // Counters start over: the first status after the restart carries counter 1.
        const int statusesBefore = bench.client.of(DriverId::System, PayloadType::SystemStatus).size();
        // The counts taken before the request serve as indexes of the first new reports. The
        // system status is sent first in the round and the update status last, so once the latter
        // is there the former can be read as well.
        const int updateStatusesBefore = bench.client.of(DriverId::SwUpdate, PayloadType::SwUpdateStatus).size();
        bench.client.send(DriverId::Broadcast, 301, 0, new Payload::RequestDriverStatus);
        // The board answers with every driver's status, the update status last; wait for that one.
        ZYR_TRY_VERIFY(bench.client.of(DriverId::SwUpdate, PayloadType::SwUpdateStatus).size() > updateStatusesBefore,
                       10000);
        QCOMPARE(bench.client.of(DriverId::System, PayloadType::SystemStatus).at(statusesBefore).msgCounter, 1u);
        QCOMPARE(bench.client.of(DriverId::SwUpdate, PayloadType::SwUpdateStatus)
                     .at(updateStatusesBefore)
                     .as<Payload::SwUpdateStatus>()
                     ->swVersionNo()
                     .value(),
                 QByteArray("1.0.1"));
    }

    void heldUpdateAnswerLeavesAtRelease()
    {
        Bench bench;
        QVERIFY(bench.open());
        bench.esp()->holdUpdateAnswers(Payload::SwUpdateCmd::Finish);
        // Counts the status frames for one transaction; each comparison adds 0 or 1. A count of
        // zero shows that an answer is still held.
        auto statusesFor = [&](quint32 id) {
            int count = 0;
            for (const auto& frame : bench.client.of(DriverId::SwUpdate, PayloadType::SwUpdateStatus))
                count += frame.as<Payload::SwUpdateStatus>()->transactionId().value() == id;
            return count;
        };
        // Begin is not waited for separately: frames are handled in order, so the status for the
        // Data command shows that Begin is done too.
        bench.sendUpdateCommand(Payload::SwUpdateCmd::Begin, 1);
        bench.sendUpdateCommand(Payload::SwUpdateCmd::Data, 2,
                                EspBoardSim::makeFirmwareImage("image", QStringLiteral("2.0.0")));
        ZYR_TRY_VERIFY(statusesFor(2) == 1, 10000);
        bench.sendUpdateCommand(Payload::SwUpdateCmd::Finish, 3);
        // Taken (acknowledged and carried out), its answer held.
        QVERIFY(bench.client.waitAnswer(DriverId::SwUpdate, 203));
        QCOMPARE(bench.client.answerTo(DriverId::SwUpdate, 203, 0)->type, PayloadType::Ack);
        ZYR_TRY_VERIFY(bench.esp()->swUpdate().heldAnswers.size() == 1, 10000);
        // Holding delays only the status report. The Finish itself is already carried out, while
        // the client has no status for transaction 3.
        QVERIFY(bench.esp()->swUpdate().finished);
        QCOMPARE(statusesFor(3), 0);

        bench.esp()->releaseUpdateAnswers();
        ZYR_TRY_VERIFY(statusesFor(3) == 1, 10000);
        const auto* status
            = bench.client.of(DriverId::SwUpdate, PayloadType::SwUpdateStatus).last().as<Payload::SwUpdateStatus>();
        QCOMPARE(status->cmd().value(), Payload::SwUpdateCmd::Finish);
        QVERIFY(status->success().value());
        QVERIFY(bench.esp()->swUpdate().heldAnswers.isEmpty());
        // Released for good: the next command is answered at once. A Finish sent again, as
        // after a lost answer, finds the image taken.
        bench.sendUpdateCommand(Payload::SwUpdateCmd::Finish, 4);
        ZYR_TRY_VERIFY(statusesFor(4) == 1, 10000);
        QVERIFY(bench.client.of(DriverId::SwUpdate, PayloadType::SwUpdateStatus)
                    .last()
                    .as<Payload::SwUpdateStatus>()
                    ->success()
                    .value());
        QVERIFY(bench.esp()->swUpdate().finished);
    }

    void mcuTunnelHook()
    {
        Bench bench;
        QVERIFY(bench.open());
        // Without an MCU the commands are still taken.
        auto command = [](const QByteArray& bytes) {
            auto* payload = new Payload::McuCommand;
            payload->command().setValue(bytes);
            return payload;
        };
        bench.client.send(DriverId::Mcu, 400, 0, command("\x01\x02"));
        QVERIFY(bench.client.waitAnswer(DriverId::Mcu, 400));
        QCOMPARE(bench.client.answerTo(DriverId::Mcu, 400, 0)->type, PayloadType::Ack);

        auto* mcu = new RecordingMcu;
        // The simulator takes ownership. The bare pointer is kept only to read the records and
        // must not be deleted here.
        bench.sim.setMcu(std::unique_ptr<SimMcuEndpoint>(mcu));
        // The length is given because the bytes contain a zero: without it the array would end
        // after the first two.
        const QByteArray bytes("\xaa\x55\x00\x01\xff", 5);
        bench.client.send(DriverId::Mcu, 401, 0, command(bytes));
        // A repetition reaches the MCU only once.
        bench.client.send(DriverId::Mcu, 401, 1, command(bytes));
        // Waiting for the answer to the repetition makes sure that both frames have been handled.
        // A command passed on twice would show by then.
        QVERIFY(bench.client.waitAnswer(DriverId::Mcu, 401, 1));
        QCOMPARE(mcu->commands, QList<QByteArray>{ bytes });

        bench.esp()->sendMcuReply(QByteArray("\x10\x20", 2));
        ZYR_TRY_VERIFY(!bench.client.of(DriverId::Mcu, PayloadType::McuReply).isEmpty(), 10000);
        QCOMPARE(bench.client.of(DriverId::Mcu, PayloadType::McuReply).first().as<Payload::McuReply>()->reply().value(),
                 QByteArray("\x10\x20", 2));

        bench.esp()->setRestartTime(10);
        bench.esp()->restart();
        // Compared directly after the call, with no event loop in between: the MCU hears of the
        // restart when it begins, not when the restart time has run out.
        QCOMPARE(mcu->restarts, 1);
    }

    // Two pings bring two Pongs, and only the first is spoilt, since the count of 1 is then used
    // up. The client keeps frames with a wrong checksum and marks them, which is why both appear
    // in its list.
    void corruptNextFramesSpoilsTheirCrc()
    {
        Bench bench;
        QVERIFY(bench.open());
        bench.esp()->corruptNextFrames(1);
        bench.client.send(DriverId::System, 500, 0, new Payload::Ping);
        bench.client.send(DriverId::System, 501, 0, new Payload::Ping);
        ZYR_TRY_VERIFY(bench.client.frames.size() == 2, 10000);
        QVERIFY(!bench.client.frames.at(0).crcOk);
        QVERIFY(bench.client.frames.at(1).crcOk);
        QCOMPARE(bench.client.frames.at(1).msgCounter, 501u);
    }

    // Rates of 0 and 1 leave nothing to chance, so exact sizes can be expected for 1000 bytes:
    // dropping leaves none, corrupting keeps the length, and repeating doubles it to 2000.
    void channelFaults_data()
    {
        QTest::addColumn<double>("drop");
        QTest::addColumn<double>("corrupt");
        QTest::addColumn<double>("repeat");
        QTest::addColumn<int>("outSize");
        QTest::newRow("clean") << 0.0 << 0.0 << 0.0 << 1000;
        QTest::newRow("drop all") << 1.0 << 0.0 << 0.0 << 0;
        QTest::newRow("corrupt all") << 0.0 << 1.0 << 0.0 << 1000;
        QTest::newRow("repeat all") << 0.0 << 0.0 << 1.0 << 2000;
    }

    void channelFaults()
    {
        QFETCH(double, drop);
        QFETCH(double, corrupt);
        QFETCH(double, repeat);
        QFETCH(int, outSize);
        SimChannel channel;
        SimFaults faults;
        faults.dropRate = drop;
        faults.corruptRate = corrupt;
        faults.repeatRate = repeat;
        channel.setFaults(faults);
        QByteArray out;
        connect(&channel, &SimChannel::deliver, &channel, [&](const QByteArray& bytes) { out.append(bytes); });
        QByteArray in;
        // Seven shares no factor with 256, so the pattern passes through all byte values before it
        // starts over: at i = 37 the product 259 wraps round to 3.
        for (int i = 0; i < 1000; ++i)
            in.append(char(i * 7));
        channel.push(in);
        // Checked right after the push without waiting: with neither delay nor pacing the channel
        // delivers within the call.
        QCOMPARE(out.size(), outSize);
        // A corrupted byte must differ from the original, otherwise the channel would count an
        // error that nobody could see.
        if (corrupt > 0) {
            for (int i = 0; i < in.size(); ++i)
                QVERIFY(out.at(i) != in.at(i));
            QCOMPARE(channel.bytesCorrupted(), 1000u);
        }
        if (drop == 0 && corrupt == 0 && repeat == 0)
            QCOMPARE(out, in);
    }

    // Every chunk may get a different delay of up to 30 ms, yet a later chunk with a short delay
    // must not overtake an earlier one. The fixed seed gives the same delays on each run, and the
    // numbered chunks make a swap visible in the comparison.
    void delaysKeepTheOrder()
    {
        SimChannel channel;
        SimFaults faults;
        faults.minDelayMs = 0;
        faults.maxDelayMs = 30;
        channel.setFaults(faults);
        channel.setSeed(7);
        QByteArray out;
        connect(&channel, &SimChannel::deliver, &channel, [&](const QByteArray& bytes) { out.append(bytes); });
        QByteArray in;
        for (int i = 0; i < 50; ++i) {
            const QByteArray chunk = QByteArray::number(i) + ',';
            in.append(chunk);
            channel.push(chunk);
        }
        // Idle means that nothing is waiting in the channel any more, so the output is complete.
        ZYR_TRY_VERIFY(channel.isIdle(), 10000);
        QCOMPARE(out, in);
    }

    // A paced channel lets bytes through no faster than the serial line would. 9216 bytes in a
    // tenth of a second is 92160 bytes per second. Only the lower limit of 90 ms is checked, since
    // a busy machine may take longer.
    void pacingHoldsTheLineRate()
    {
        SimChannel channel;
        channel.setPaced(true);
        QByteArray out;
        connect(&channel, &SimChannel::deliver, &channel, [&](const QByteArray& bytes) { out.append(bytes); });
        const QByteArray in(9216, 'z');
        QElapsedTimer clock;
        clock.start();
        channel.push(in);
        ZYR_TRY_VERIFY(out.size() == in.size(), 10000);
        // A tenth of a second of line time, minus the small burst allowed at the start.
        QVERIFY2(clock.elapsed() >= 90, QByteArray::number(clock.elapsed()));
        QCOMPARE(out, in);
    }
};

// Runs the tests with a core application: there is an event loop for ports and timers, but no
// display is needed. The moc file is included below because the test class is defined in this
// source file and not in a header.
QTEST_GUILESS_MAIN(TstEspBoardSim)
#include "tst_espboardsim.moc"
