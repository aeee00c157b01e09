#include "EspDeviceDriver.h"
#include "EspTestSupport.h"
#include "LoopLateness.h"
#include "SpotLightDriver.h"
#include "StartStopButtonDriver.h"
#include "StartStopLightDriver.h"

#include <QElapsedTimer>
#include <QThread>

namespace {

// A driver that counts what it is handed and answers as told.
class CountingDriver : public EspDeviceDriver
{
public:
    explicit CountingDriver(DriverId id, quint8 nackReason = 0)
        : EspDeviceDriver(id)
        , m_nackReason(nackReason)
    {
    }

    void processMessageFrame(const ZyrProtocol::MessageFrame& frame) override
    {
        ++handled;
        ++handledByCounter[frame.msgCounter().value()];
        lastRepeatCounter = frame.repeatCounter().value();
        if (m_nackReason)
            nackFrame(frame, static_cast<Payload::Nack::NackReason>(m_nackReason));
        else
            ackFrame(frame);
    }

    int handled = 0;
    QHash<quint32, int> handledByCounter;
    int lastRepeatCounter = -1;

private:
    quint8 m_nackReason;
};

std::unique_ptr<Payload::PwmSetDuty> duty(quint32 value)
{
    auto payload = std::make_unique<Payload::PwmSetDuty>();
    payload->pwmDuty().setValue(value);
    return payload;
}

Payload::DiscreteStatus* buttonStatus(bool pressed)
{
    auto* payload = new Payload::DiscreteStatus;
    payload->valid().setValue(true);
    payload->discreteHigh().setValue(!pressed);
    return payload;
}

// Bytes of the MCU tunnel: taken exactly once, unlike a status report.
Payload::McuReply* mcuReply(const QByteArray& bytes)
{
    auto* payload = new Payload::McuReply;
    payload->reply().setValue(bytes);
    return payload;
}

QByteArray numbered(quint32 n)
{
    return QByteArray::number(n);
}

QVector<int> repeatCounters(const QVector<EspBoardSim::Frame>& frames, quint32 msgCounter)
{
    QVector<int> counters;
    for (const EspBoardSim::Frame& frame : frames) {
        if (frame.msgCounter == msgCounter)
            counters.append(frame.repeatCounter);
    }
    return counters;
}

// More than a pseudo-terminal buffers, while the board reads nothing: the last of these
// frames wait in the link, and whatever is sent next waits behind them.
bool fillTheLine(SimLink& link)
{
    for (int i = 0; i < 20; ++i) {
        auto command = std::make_unique<Payload::McuCommand>();
        command->command().setValue(QByteArray(2000, char(i)));
        if (!link.stack.queueMessageFrame(DriverId::Mcu, link.stack.incMsgCounter(), 0, std::move(command)))
            return false;
    }
    return link.stack.waitingBytes() > 0;
}

} // namespace

class TstEspProtocolStack : public QObject
{
    Q_OBJECT

private slots:
    void linkUpAtFirstPongAnnouncedLater()
    {
        SimLink link(false);
        QSignalSpy alive(&link.stack, &EspProtocolStack::aliveChanged);
        QVector<PayloadType> seenAtLinkUp;
        // A later listener, as the main state machine is: it sends the host info.
        connect(&link.stack, &EspProtocolStack::aliveChanged, &link.stack, [&](bool up) {
            if (up)
                link.stack.queueMessageFrame(DriverId::Broadcast, link.stack.incMsgCounter(), 0,
                                             std::make_unique<Payload::HostInfo>());
        });
        QElapsedTimer sincePong;
        // Upper bounds allow for the time the event loop could not run.
        LoopLateness lateness;
        connect(link.esp(), &EspBoardSim::pongSent, link.esp(), [&] {
            if (!sincePong.isValid()) {
                sincePong.start();
                lateness.restart();
            }
        });
        QVERIFY(link.open());

        ZYR_TRY_VERIFY(link.stack.isAlive(), 10000);
        QVERIFY(alive.isEmpty());
        ZYR_TRY_VERIFY(alive.count() >= 1, 10000);
        QCOMPARE(alive.size(), 1);
        QCOMPARE(alive.at(0).at(0).toBool(), true);
        const qint64 delay = sincePong.elapsed();
        QVERIFY2(delay >= 480 && delay < 1000 + lateness.lateMs(),
                 QByteArray::number(delay) + " ms, late " + QByteArray::number(lateness.lateMs()));

        // The status request goes out first, then what the other listeners queue.
        ZYR_TRY_VERIFY(link.esp()->hostName() == QByteArray() && link.esp()->receivedCount(PayloadType::HostInfo) == 1,
                       10000);
        QVector<PayloadType> broadcast;
        for (const EspBoardSim::Frame& frame : link.esp()->receivedFrames()) {
            if (frame.driverId == DriverId::Broadcast)
                broadcast.append(frame.type);
        }
        QCOMPARE(broadcast, (QVector<PayloadType>{ PayloadType::RequestDriverStatus, PayloadType::HostInfo }));
        QCOMPARE(link.esp()->statusRequestCount(), 1);
    }

    void pingsEvery500msFromConstruction()
    {
        SimLink link(false);
        // Write times: a slow opening of the port does not count, nor a board that reads
        // late on a busy machine. Pings go out only once the port is open.
        LoopLateness lateness;
        QVERIFY(link.open());
        const auto pingWrites = [&] {
            QVector<qint64> pings;
            for (const RecordingStack::Write& write : qAsConst(link.stack.writes)) {
                if (write.type == PayloadType::Ping)
                    pings.append(write.atMs);
            }
            return pings;
        };
        ZYR_TRY_VERIFY(pingWrites().size() >= 3, 10000);
        const qint64 late = lateness.lateMs();
        const QVector<qint64> pings = pingWrites();
        const qint64 elapsed = pings.at(2) - pings.at(0);
        // Two intervals between the first ping and the third, off by as long as the event
        // loop could not run: a late ping does not move the timer's next ones.
        QVERIFY2(elapsed >= 850 - late && elapsed < 1400 + late,
                 QByteArray::number(elapsed) + " ms, late " + QByteArray::number(late));
        ZYR_TRY_VERIFY(link.esp()->receivedFrames(PayloadType::Ping).size() >= 3, 10000);
        for (const EspBoardSim::Frame& frame : link.esp()->receivedFrames(PayloadType::Ping)) {
            QCOMPARE(frame.driverId, DriverId::System);
            QCOMPARE(frame.repeatCounter, quint8(0));
        }
    }

    void closedPortQueuesNoPingButCounts()
    {
        TestRoot root;
        EspProtocolStack stack;
        stack.setPingInterval(20);
        const quint32 start = stack.incMsgCounter();
        // Each look takes a counter itself: what is left over are the pings'.
        quint32 looks = 0;
        ZYR_TRY_VERIFY(stack.incMsgCounter() - start - ++looks >= 10, 10000);
        QCOMPARE(stack.queuedFrameCount(), 0);
        QVERIFY(!stack.isAlive());
    }

    void deathAfter1600msWithoutPong()
    {
        SimLink link(false);
        QVERIFY(link.openAlive());
        QElapsedTimer sinceLastPong;
        LoopLateness lateness;
        connect(link.esp(), &EspBoardSim::pongSent, link.esp(), [&] {
            sinceLastPong.restart();
            lateness.restart();
        });
        ZYR_TRY_VERIFY(sinceLastPong.isValid(), 10000);
        link.esp()->setPongsEnabled(false);

        QSignalSpy alive(&link.stack, &EspProtocolStack::aliveChanged);
        QTest::ignoreMessage(QtCriticalMsg, "EspProtocolStack::setAlive() died");
        ZYR_TRY_VERIFY(alive.count() >= 1, 10000);
        const qint64 elapsed = sinceLastPong.elapsed();
        const qint64 late = lateness.lateMs();
        QCOMPARE(alive.at(0).at(0).toBool(), false);
        QVERIFY(!link.stack.isAlive());
        QVERIFY2(elapsed >= 1590 && elapsed < 2100 + late,
                 QByteArray::number(elapsed) + " ms, late " + QByteArray::number(late));

        // Back at the next Pong, announced after the delay, with a new status request.
        link.esp()->setPongsEnabled(true);
        ZYR_TRY_VERIFY(alive.count() >= 2, 10000);
        QCOMPARE(alive.last().at(0).toBool(), true);
        ZYR_TRY_VERIFY(link.esp()->statusRequestCount() == 2, 10000);
    }

    void lossWithinTheDelayIsAnnouncedTwice()
    {
        SimLink link(false);
        link.stack.setAliveTimeout(100);
        link.stack.setAliveDelay(500);
        QSignalSpy alive(&link.stack, &EspProtocolStack::aliveChanged);
        connect(link.esp(), &EspBoardSim::pongSent, link.esp(), [&] { link.esp()->setPongsEnabled(false); });
        QTest::ignoreMessage(QtCriticalMsg, "EspProtocolStack::setAlive() died");
        QVERIFY(link.open());
        ZYR_TRY_VERIFY(alive.size() == 2, 10000);
        QCOMPARE(alive.at(0).at(0).toBool(), false);
        QCOMPARE(alive.at(1).at(0).toBool(), false);
        // No link-up, so no status request.
        QCOMPARE(link.esp()->statusRequestCount(), 0);
    }

    // A repeat goes out at least the repeat delay after the transmission before it. Timed
    // where the stack writes, not where the board reads: board and stack share this event
    // loop, so on a busy machine the board may read one transmission late and the next at
    // once. That an acknowledged frame is not repeated is tested below with stalls made on
    // purpose: here an acknowledgement may still be on its way when a repeat falls due.
    void noRepeatBeforeItsDelay()
    {
        SimLink link;
        SpotLightDriver spot(DriverId::SpotLight);
        spot.setTimings(300, 1000, 3000, SpotLightDriver::DefaultAliveHoldMs);
        StartStopLightDriver startStop(DriverId::StartStopLight);
        spot.create(&link.stack);
        startStop.create(&link.stack);

        // A link-up after a loss on a busy machine would send the lights' frames again.
        link.stack.setAliveTimeout(EspProtocolStack::LoadProofAliveTimeoutMs);
        QVERIFY(link.openAlive());
        ZYR_TRY_VERIFY(link.esp()->spotLight().fadeOutCount == 1, 10000);
        // Frames the board does not acknowledge are repeated, each the repeat delay later.
        link.esp()->setAcksEnabled(false);
        const int writesBefore = link.stack.writes.size();
        startStop.setStartStopDutyCycle(150);
        spot.setSpotLightDutyCycle(120);
        ZYR_TRY_VERIFY(link.stack.givenUp.size() == 2, 10000);
        link.esp()->setAcksEnabled(true);
        QVERIFY(link.syncToBoard());

        // Every frame the board answers, Pings aside, may be repeated: check them all.
        const QVector<RecordingStack::Write>& writes = link.stack.writes;
        const auto repeatable = [](const RecordingStack::Write& write) {
            return write.type != PayloadType::Ack && write.type != PayloadType::Nack && write.type != PayloadType::Ping
                && write.driverId != DriverId::Broadcast;
        };
        QMap<QPair<int, quint32>, int> previousWrite;
        for (int i = 0; i < writes.size(); ++i) {
            const RecordingStack::Write& write = writes.at(i);
            if (!repeatable(write))
                continue;
            const QPair<int, quint32> key{ int(write.driverId), write.msgCounter };
            const QByteArray frame = QByteArray::number(key.first) + "/" + QByteArray::number(key.second);
            const auto previous = previousWrite.constFind(key);
            if (previous != previousWrite.cend()) {
                const RecordingStack::Write& before = writes.at(*previous);
                QVERIFY2(write.repeatCounter > before.repeatCounter, frame);
                // Both clocks count whole ms.
                const qint64 gap = write.atMs - before.atMs;
                QVERIFY2(gap >= EspProtocolStack::DefaultRepeatDelayMs - 1,
                         "repeat before its 50 ms: " + frame + " after " + QByteArray::number(gap) + " ms");
            }
            previousWrite[key] = i;
        }

        // The two unanswered frames went out three times, carrying 0, 1 and 2.
        for (const QPair<quint32, int>& givenUp : qAsConst(link.stack.givenUp)) {
            QVector<int> carried;
            for (int i = writesBefore; i < writes.size(); ++i) {
                if (writes.at(i).msgCounter == givenUp.first && repeatable(writes.at(i)))
                    carried.append(writes.at(i).repeatCounter);
            }
            QCOMPARE(carried, (QVector<int>{ 0, 1, 2 }));
        }
    }

    // The event loop stalls after the board acknowledged a frame, longer than the repeat
    // delay: the acknowledgement waiting on the port counts before the queue repeats.
    void acknowledgementWaitingAfterAStallStopsTheRepeat()
    {
        SimLink link;
        QVERIFY(link.openSettled());
        const quint32 counter = link.stack.incMsgCounter();
        connect(link.esp(), &EspBoardSim::frameProcessed, link.esp(), [&](int driverId) {
            if (DriverId(driverId) == DriverId::SpotLight)
                QThread::msleep(2 * EspProtocolStack::DefaultRepeatDelayMs); // the stall
        });
        QVERIFY(link.stack.queueMessageFrame(DriverId::SpotLight, counter, 0, duty(5)));
        ZYR_TRY_VERIFY(link.stack.acked.contains(counter), 10000);
        QVERIFY(link.syncToBoard());
        QCOMPARE(repeatCounters(link.esp()->receivedFrames(DriverId::SpotLight, PayloadType::PwmSetDuty), counter),
                 (QVector<int>{ 0 }));
    }

    // After a stall past our frame's due time, one read brings a frame of the board and,
    // behind it, the acknowledgement of ours. The answer to the board's frame goes out at
    // once, while the parser still holds the acknowledgement: our frame is neither repeated
    // nor, after its last transmission, given up.
    void acknowledgementReadBehindAnotherFrameCounts_data()
    {
        QTest::addColumn<int>("transmissions");
        QTest::addColumn<bool>("damaged");
        QTest::newRow("repeat due, a driver acknowledges the first") << 1 << false;
        QTest::newRow("repeat due, the stack refuses the first, damaged") << 1 << true;
        QTest::newRow("giving up due, a driver acknowledges the first") << 3 << false;
    }

    void acknowledgementReadBehindAnotherFrameCounts()
    {
        QFETCH(int, transmissions);
        QFETCH(bool, damaged);
        SimLink link;
        CountingDriver driver(DriverId::StartStopButton);
        driver.create(&link.stack);
        QVERIFY(link.openSettled());
        const int handledBefore = driver.handled;
        // From here only the test's own steps run queue passes and read the port, and the
        // link stays up while the event loop does not run.
        link.stack.setQueueInterval(3600 * 1000);
        link.stack.setAliveTimeout(EspProtocolStack::LoadProofAliveTimeoutMs);
        const quint32 counter = link.stack.incMsgCounter();
        QVERIFY(link.stack.queueMessageFrame(DriverId::SpotLight, counter, 0, duty(5)));
        // Queueing a Ping runs a pass, which repeats our frame once its delay is over.
        for (int sent = 1; sent < transmissions; ++sent) {
            QThread::msleep(EspProtocolStack::DefaultRepeatDelayMs + 10);
            QVERIFY(link.stack.queueMessageFrame(DriverId::System, link.stack.incMsgCounter(), 0,
                                                 std::make_unique<Payload::Ping>()));
        }

        QByteArray first
            = frameBytes(DriverId::StartStopButton, 900, std::unique_ptr<Payload::MessagePayload>(buttonStatus(true)));
        if (damaged)
            first[first.size() - 1] = char(first.at(first.size() - 1) ^ 0x5A);
        const QByteArray both = first + frameBytes(DriverId::SpotLight, counter, std::make_unique<Payload::Ack>());
        link.esp()->sendRawBytes(both);
        QThread::msleep(EspProtocolStack::DefaultRepeatDelayMs + 10); // the stall
        // One read takes both frames only once both have come through the line: a busy
        // machine may pass them on later than the stall lasts.
        QVERIFY(waitForUnreadBytes(link.stack.handle(), both.size()) >= both.size());
        QVERIFY(link.stack.waitForReadyRead(TestWait::SafetyNetMs));
        QVERIFY(link.stack.acked.contains(counter));
        QVERIFY(link.stack.givenUp.isEmpty());

        QVERIFY(link.syncToBoard());
        QVector<int> carried;
        for (int repeatCounter = 0; repeatCounter < transmissions; ++repeatCounter)
            carried.append(repeatCounter);
        QCOMPARE(repeatCounters(link.esp()->receivedFrames(DriverId::SpotLight, PayloadType::PwmSetDuty), counter),
                 carried);
        // The board's frame was answered all the same.
        const EspBoardSim::Frame answer = link.answerTo(DriverId::StartStopButton, 900);
        QCOMPARE(answer.type, damaged ? PayloadType::Nack : PayloadType::Ack);
        QCOMPARE(driver.handled - handledBefore, damaged ? 0 : 1);
    }

    void threeTransmissionsThenGiveUp()
    {
        SimLink link;
        QVERIFY(link.openAlive());
        link.esp()->setAcksEnabled(false);
        const quint32 counter = link.stack.incMsgCounter();
        QTest::ignoreMessage(QtWarningMsg,
                             qPrintable(QStringLiteral("EspProtocolStack::processTimeoutQueueObserver() Remove "
                                                       "message due to timeout %1 3")
                                            .arg(counter)));
        QElapsedTimer clock;
        clock.start();
        LoopLateness lateness;
        QVERIFY(link.stack.queueMessageFrame(DriverId::SpotLight, counter, 0, duty(42)));
        ZYR_TRY_VERIFY(!link.stack.givenUp.isEmpty(), 10000);
        const qint64 elapsed = clock.elapsed();
        const qint64 late = lateness.lateMs();
        QCOMPARE(link.stack.givenUp.first(), qMakePair(counter, int(Payload::Nack::Timeout)));
        QCOMPARE(link.stack.queuedFrameCount(), 0);
        link.esp()->setAcksEnabled(true);
        QVERIFY(link.syncToBoard());
        QCOMPARE(repeatCounters(link.esp()->receivedFrames(DriverId::SpotLight, PayloadType::PwmSetDuty), counter),
                 (QVector<int>{ 0, 1, 2 }));
        // Three transmissions about 50 ms apart, then about 50 ms more before giving up; a
        // coarse timer may fire up to 5 % early.
        QVERIFY2(elapsed >= 150 * 95 / 100 && elapsed < 800 + late,
                 QByteArray::number(elapsed) + " ms, late " + QByteArray::number(late));
        // The board saw the command once: its repetitions were not handled again.
        int handled = 0;
        for (const EspBoardSim::Frame& frame : link.esp()->processedFrames())
            handled += frame.msgCounter == counter ? 1 : 0;
        QCOMPARE(handled, 1);
    }

    // The board stops reading for longer than three transmissions take: the frames that
    // could not be written yet wait for the line, and their repeat time starts only when
    // they have gone out, so the stall costs none of them a transmission.
    void frameWaitingForTheLineKeepsItsTransmissions()
    {
        SimLink link(false);
        QVERIFY(link.openSettled());
        bool reading = false;
        link.sim.pty()->setReadBudget([&reading] { return reading ? 1 << 20 : 0; });
        // More than a pseudo-terminal buffers: the last frames wait in the link.
        quint32 last = 0;
        for (int i = 0; i < 20; ++i) {
            auto command = std::make_unique<Payload::McuCommand>();
            command->command().setValue(QByteArray(2000, char(i)));
            last = link.stack.incMsgCounter();
            QVERIFY(link.stack.queueMessageFrame(DriverId::Mcu, last, 0, std::move(command)));
        }
        // Three transmissions and the wait after them would be over by now.
        QTest::qWait(400);
        QVERIFY(link.stack.isOpen());
        reading = true;
        link.sim.pty()->resumeReading();
        ZYR_TRY_VERIFY(link.stack.acked.contains(last), 10000);
        for (const QPair<quint32, int>& givenUp : qAsConst(link.stack.givenUp))
            QVERIFY(givenUp.first != last);
        QCOMPARE(repeatCounters(link.esp()->receivedFrames(DriverId::Mcu, PayloadType::McuCommand), last).value(0, -1),
                 0);
    }

    // Our Ack to a board frame that carries the same driver id and counter as one of our
    // frames still waiting for the line goes out first: that is not our frame going out, so
    // its repeat time does not start, and it is written once.
    void ackWithTheCounterOfAWaitingFrameStartsNoRepeat()
    {
        SimLink link(false);
        CountingDriver web(DriverId::HttpServer);
        web.create(&link.stack);
        QVERIFY(link.openSettled());
        // Short: a repeat started early would be due long before the frame leaves.
        link.stack.setRepeatDelay(20);
        bool reading = false;
        link.sim.pty()->setReadBudget([&reading] { return reading ? 1 << 20 : 0; });
        QVERIFY(fillTheLine(link));
        const quint32 counter = link.stack.incMsgCounter();
        auto ours = std::make_unique<Payload::JsonMessage>();
        ours->json().setValue(QByteArrayLiteral("ours"));
        QVERIFY(link.stack.queueMessageFrame(DriverId::HttpServer, counter, 0, std::move(ours)));
        auto theirs = new Payload::JsonMessage;
        theirs->json().setValue(QByteArrayLiteral("theirs"));
        link.esp()->sendRawFrame(DriverId::HttpServer, counter, 0, theirs);
        ZYR_TRY_VERIFY(web.handled == 1, 10000);

        // From when it has left: a loaded machine may take longer than the short delay to
        // read the board's Ack, and that repeat would be right.
        link.stack.setRepeatDelay(EspProtocolStack::LoadProofRepeatDelayMs);
        reading = true;
        link.sim.pty()->resumeReading();
        const auto oursReceived = [&] {
            QVector<EspBoardSim::Frame> frames;
            for (const EspBoardSim::Frame& frame :
                 link.esp()->receivedFrames(DriverId::HttpServer, PayloadType::JsonMessage)) {
                if (frame.as<Payload::JsonMessage>()->json().value() == "ours")
                    frames.append(frame);
            }
            return frames;
        };
        ZYR_TRY_VERIFY(!oursReceived().isEmpty(), 10000);
        const quint32 sentAs = oursReceived().first().msgCounter;
        ZYR_TRY_VERIFY(link.stack.acked.contains(sentAs), 10000);
        QVERIFY(link.syncToBoard());
        QCOMPARE(oursReceived().size(), 1);
        int writes = 0;
        for (const RecordingStack::Write& write : qAsConst(link.stack.writes))
            writes += write.driverId == DriverId::HttpServer && write.msgCounter == sentAs ? 1 : 0;
        QCOMPARE(writes, 1);
    }

    // The board stops reading for a long time and the link dies. While the line takes
    // nothing, at most one Ping waits for it whatever the length of the stall; once the
    // board reads again, the link comes back.
    void longStallHoldsOnePing()
    {
        SimLink link;
        QVERIFY(link.openSettled());
        bool reading = false;
        link.sim.pty()->setReadBudget([&reading] { return reading ? 1 << 20 : 0; });
        QVERIFY(fillTheLine(link));
        ZYR_TRY_VERIFY(!link.stack.isAlive(), 10000);
        // Forty ping intervals.
        int most = 0;
        QElapsedTimer stall;
        stall.start();
        while (stall.elapsed() < 2000) {
            QTest::qWait(10);
            most = qMax(most, link.stack.waitingCount(PayloadType::Ping));
        }
        QCOMPARE(most, 1);
        reading = true;
        link.sim.pty()->resumeReading();
        ZYR_TRY_VERIFY(link.stack.isAlive(), 10000);
        // A fresh ping may wait at any moment; the held one is answered.
        QVERIFY(link.stack.waitingCount(PayloadType::Ping) <= 1);
        ZYR_TRY_VERIFY(link.stack.waitingCount(PayloadType::Ping) == 0, 10000);
    }

    void ackAfterSecondTransmissionStopsRepeats()
    {
        SimLink link;
        QVERIFY(link.openAlive());
        link.esp()->setAcksEnabled(false);
        connect(link.esp(), &EspBoardSim::frameReceived, link.esp(), [&](int driverId, int) {
            if (driverId == int(DriverId::SpotLight)
                && link.esp()->receivedFrames(DriverId::SpotLight, PayloadType::PwmSetDuty).size() == 2)
                link.esp()->setAcksEnabled(true);
        });
        const quint32 counter = link.stack.incMsgCounter();
        QVERIFY(link.stack.queueMessageFrame(DriverId::SpotLight, counter, 0, duty(7)));
        ZYR_TRY_VERIFY(link.stack.acked.contains(counter), 10000);
        QVERIFY(link.syncToBoard());
        QCOMPARE(repeatCounters(link.esp()->receivedFrames(DriverId::SpotLight, PayloadType::PwmSetDuty), counter),
                 (QVector<int>{ 0, 1 }));
        QVERIFY(link.stack.givenUp.isEmpty());
    }

    // An idle link keeps no queue timer running; a frame that waits for its
    // acknowledgement starts it, and the acknowledgement ends it at once, not with one
    // more shot of the timer.
    void queueTimerRunsOnlyWhileFramesWait()
    {
        SimLink link;
        QVERIFY(link.openAlive());
        ZYR_TRY_VERIFY(link.stack.queuedFrameCount() == 0, 10000);
        ZYR_TRY_VERIFY(!link.stack.isQueueTimerActive(), 10000);
        link.esp()->setAcksEnabled(false);
        const quint32 counter = link.stack.incMsgCounter();
        QVERIFY(link.stack.queueMessageFrame(DriverId::SpotLight, counter, 0, duty(3)));
        QVERIFY(link.stack.isQueueTimerActive());
        link.esp()->setAcksEnabled(true);
        ZYR_TRY_VERIFY(link.stack.acked.contains(counter), 10000);
        // Only a ping, sent every 500 ms, may wait now.
        QCOMPARE(link.stack.isQueueTimerActive(), link.stack.queuedFrameCount() > 0);
        QCOMPARE(link.stack.queuedFrameCount(), link.stack.waitingCount(PayloadType::Ping));
    }

    void nackResendsAtOnceOrGivesUp()
    {
        SimLink link;
        QVERIFY(link.openAlive());
        link.esp()->setAcksEnabled(false);
        // A repeat only after twice the waits below: what comes within them answers a Nack.
        link.stack.setRepeatDelay(TestWait::SafetyNetMs);
        const quint32 counter = link.stack.incMsgCounter();
        QVERIFY(link.stack.queueMessageFrame(DriverId::SpotLight, counter, 0, duty(9)));
        ZYR_TRY_VERIFY(link.esp()->receivedFrames(DriverId::SpotLight, PayloadType::PwmSetDuty).size() == 1, 10000);

        // A Nack makes the next transmission due at once, long before the repeat delay.
        auto nack = [&] {
            auto* payload = new Payload::Nack;
            payload->nackReason().setValue(Payload::Nack::CrcError);
            link.esp()->sendRawFrame(DriverId::SpotLight, counter, 0, payload);
        };
        nack();
        ZYR_TRY_VERIFY(link.esp()->receivedFrames(DriverId::SpotLight, PayloadType::PwmSetDuty).size() == 2,
                       TestWait::SafetyNetMs / 2);
        nack();
        ZYR_TRY_VERIFY(link.esp()->receivedFrames(DriverId::SpotLight, PayloadType::PwmSetDuty).size() == 3,
                       TestWait::SafetyNetMs / 2);
        // No transmission left: the next Nack gives it up at once.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Remove message due to timeout"));
        nack();
        ZYR_TRY_VERIFY(!link.stack.givenUp.isEmpty(), TestWait::SafetyNetMs / 2);
        QCOMPARE(link.stack.givenUp.first().first, counter);
    }

    void answersAndBroadcastsGoOutOnce_data()
    {
        QTest::addColumn<int>("driverId");
        QTest::addColumn<int>("payloadType");
        QTest::newRow("Ack") << int(DriverId::StartStopButton) << int(PayloadType::Ack);
        QTest::newRow("Nack") << int(DriverId::StartStopButton) << int(PayloadType::Nack);
        QTest::newRow("broadcast HostInfo") << int(DriverId::Broadcast) << int(PayloadType::HostInfo);
    }

    void answersAndBroadcastsGoOutOnce()
    {
        QFETCH(int, driverId);
        QFETCH(int, payloadType);
        SimLink link;
        // Alive throughout, also on a stalled machine: the frames are refused otherwise.
        link.stack.setAliveTimeout(EspProtocolStack::LoadProofAliveTimeoutMs);
        QVERIFY(link.openAlive());
        link.esp()->setAcksEnabled(false);
        const quint32 counter = 4242;
        QVERIFY(link.stack.queueMessageFrame(DriverId(driverId), counter, 0,
                                             Payload::createPayload(PayloadType(payloadType))));
        QCOMPARE(link.stack.queuedFrameCount(), 0);
        // Well past two repeat delays.
        link.esp()->setAcksEnabled(true);
        QVERIFY(link.syncToBoard());
        QVERIFY(link.syncToBoard());
        int seen = 0;
        for (const EspBoardSim::Frame& frame : link.esp()->receivedFrames())
            seen += frame.msgCounter == counter ? 1 : 0;
        QCOMPARE(seen, 1);
        QVERIFY(link.stack.givenUp.isEmpty());
    }

    void corruptedFrameGetsNackOneWhileAlive()
    {
        SimLink link;
        QVERIFY(link.openAlive());
        QTest::ignoreMessage(QtWarningMsg, "Deserializer::parseData() wrong CRC");
        link.esp()->sendRawFrame(DriverId::StartStopButton, 555, 1, buttonStatus(true), true);
        const EspBoardSim::Frame answer = link.answerTo(DriverId::StartStopButton, 555);
        QCOMPARE(answer.type, PayloadType::Nack);
        QCOMPARE(answer.repeatCounter, quint8(1));
        QCOMPARE(int(answer.as<Payload::Nack>()->nackReason().value()), int(Payload::Nack::CrcError));
    }

    void corruptedFrameUnansweredWhileDead()
    {
        SimLink link;
        link.esp()->setPongsEnabled(false);
        CountingDriver button(DriverId::StartStopButton);
        button.create(&link.stack);
        QVERIFY(link.open());
        QTest::ignoreMessage(QtWarningMsg, "Deserializer::parseData() wrong CRC");
        link.esp()->sendRawFrame(DriverId::StartStopButton, 556, 0, buttonStatus(true), true);
        link.esp()->sendRawFrame(DriverId::StartStopButton, 557, 0, buttonStatus(false));
        // The bad frame came before the good one, which reaches its driver while the link is down.
        ZYR_TRY_VERIFY(button.handledByCounter.value(557) == 1, 10000);
        QVERIFY(link.syncPingToBoard());
        QCOMPARE(link.esp()->receivedCount(PayloadType::Nack), 0);
        QCOMPARE(link.esp()->receivedCount(PayloadType::Ack), 0);
    }

    void framesBeforeFirstPongGetNoAck_data()
    {
        QTest::addColumn<bool>("statusReport");
        QTest::addColumn<int>("handled");
        // A state: handed on at each sending, it changes nothing the second time.
        QTest::newRow("status report") << true << 3;
        // Taken once: it would run unacknowledged, so it waits for a repeat on a live link,
        // and one the board gives up never runs.
        QTest::newRow("tunnel bytes") << false << 0;
    }

    void framesBeforeFirstPongGetNoAck()
    {
        QFETCH(bool, statusReport);
        QFETCH(int, handled);
        SimLink link;
        link.esp()->setPongsEnabled(false);
        CountingDriver button(DriverId::StartStopButton);
        CountingDriver tunnel(DriverId::Mcu);
        button.create(&link.stack);
        tunnel.create(&link.stack);
        QVERIFY(link.open());
        const quint32 counter = statusReport ? link.esp()->sendFrame(DriverId::StartStopButton, buttonStatus(true))
                                             : link.esp()->sendFrame(DriverId::Mcu, mcuReply("early"));
        // The board repeats it twice and gives up: no Ack got out.
        ZYR_TRY_VERIFY(link.esp()->givenUpFrames().contains(counter), 10000);
        // Its last sending has reached the stack once a frame sent after it has.
        link.esp()->sendRawFrame(DriverId::StartStopButton, counter + 1, 0, buttonStatus(false));
        ZYR_TRY_VERIFY(button.handledByCounter.value(counter + 1) == 1, 10000);
        QVERIFY(link.syncPingToBoard());
        QCOMPARE(link.esp()->receivedCount(PayloadType::Ack), 0);
        QCOMPARE((statusReport ? button : tunnel).handledByCounter.value(counter), handled);
    }

    void repeatedFrameAnsweredAgainButHandledOnce_data()
    {
        QTest::addColumn<int>("nackReason");
        QTest::newRow("acknowledged") << 0;
        QTest::newRow("rejected") << int(Payload::Nack::UnexpectedPayload);
    }

    void repeatedFrameAnsweredAgainButHandledOnce()
    {
        QFETCH(int, nackReason);
        SimLink link;
        CountingDriver driver(DriverId::Mcu, quint8(nackReason));
        driver.create(&link.stack);
        QVERIFY(link.openSettledKeptAlive());

        for (quint8 repeat : { 0, 1, 2 }) {
            link.esp()->sendRawFrame(DriverId::Mcu, 900, repeat, mcuReply("bytes"));
            const auto repeatAnswered = [&] {
                for (const EspBoardSim::Frame& frame : link.esp()->receivedFrames()) {
                    if (frame.msgCounter == 900 && frame.driverId == DriverId::Mcu && frame.repeatCounter == repeat)
                        return true;
                }
                return false;
            };
            ZYR_TRY_VERIFY(repeatAnswered(), 10000);
        }
        QCOMPARE(driver.handled, 1);
        QCOMPARE(driver.lastRepeatCounter, 0);
        QVector<int> answered;
        for (const EspBoardSim::Frame& frame : link.esp()->receivedFrames()) {
            if (frame.msgCounter != 900 || frame.driverId != DriverId::Mcu)
                continue;
            QCOMPARE(frame.type, nackReason ? PayloadType::Nack : PayloadType::Ack);
            if (nackReason)
                QCOMPARE(int(frame.as<Payload::Nack>()->nackReason().value()), nackReason);
            answered.append(frame.repeatCounter);
        }
        QCOMPARE(answered, (QVector<int>{ 0, 1, 2 }));

        // The same counter with repeat counter 0 is a new frame (the board restarted).
        link.esp()->sendRawFrame(DriverId::Mcu, 900, 0, mcuReply("bytes"));
        ZYR_TRY_VERIFY(driver.handled == 2, 10000);
    }

    void repeatRecognisedByTimeNotByCount_data()
    {
        QTest::addColumn<int>("between");
        QTest::addColumn<bool>("outsideWindow");
        QTest::newRow("after 200 other frames") << 200 << false;
        QTest::newRow("twice at once") << 0 << false;
        QTest::newRow("just outside the window") << 0 << true;
    }

    // The board sends a frame again, with a higher repeat counter, when our Ack did not
    // reach it in time; its three sendings lie well within the repeat window. Within the
    // window the repeat is answered again but handed on once, however many frames came
    // between; after it, the same counter is a new frame.
    void repeatRecognisedByTimeNotByCount()
    {
        QFETCH(int, between);
        QFETCH(bool, outsideWindow);
        SimLink link;
        CountingDriver driver(DriverId::Mcu);
        driver.create(&link.stack);
        constexpr int ShortWindowMs = 300;
        if (outsideWindow)
            link.stack.setRepeatWindow(ShortWindowMs);
        QVERIFY(link.openSettledKeptAlive());
        constexpr quint32 Repeated = 5000;

        QElapsedTimer sinceFirst;
        link.esp()->sendRawFrame(DriverId::Mcu, Repeated, 0, mcuReply("repeated"));
        if (outsideWindow) {
            ZYR_TRY_VERIFY(driver.handledByCounter.value(Repeated) == 1, 10000);
            sinceFirst.start();
            // The window runs from the first one's handling; a little more for timer slack.
            ZYR_TRY_VERIFY(sinceFirst.elapsed() > ShortWindowMs + 100, 10000);
        }
        for (int i = 1; i <= between; ++i)
            link.esp()->sendRawFrame(DriverId::Mcu, Repeated + quint32(i), 0, mcuReply(numbered(quint32(i))));
        link.esp()->sendRawFrame(DriverId::Mcu, Repeated, 1, mcuReply("repeated"));

        const auto answered = [&](quint32 counter, quint8 repeatCounter) {
            for (const EspBoardSim::Frame& frame : link.esp()->receivedFrames()) {
                if (frame.crcOk && frame.type == PayloadType::Ack && frame.driverId == DriverId::Mcu
                    && frame.msgCounter == counter && frame.repeatCounter == repeatCounter)
                    return true;
            }
            return false;
        };
        ZYR_TRY_VERIFY(answered(Repeated, 0) && answered(Repeated, 1), 10000);
        for (int i = 1; i <= between; ++i)
            ZYR_TRY_VERIFY(answered(Repeated + quint32(i), 0), 10000);
        QCOMPARE(driver.handledByCounter.value(Repeated), outsideWindow ? 2 : 1);
        for (int i = 1; i <= between; ++i)
            QCOMPARE(driver.handledByCounter.value(Repeated + quint32(i)), 1);
    }

    // The window covers the board's three sendings and the seconds its own queue may hold
    // them; the history holds every frame the line can carry within it.
    void repeatWindowCoversTheBoardsSendings()
    {
        EspProtocolStack stack;
        QVERIFY(stack.repeatWindowMs() >= 5000);
        const int perSecond = EspSerialDriver::LinkBaudRate / 10 / int(ZyrProtocol::MessageFrame::Overhead);
        QVERIFY(stack.receivedHistoryBound() >= qint64(stack.repeatWindowMs()) * perSecond / 1000);
        stack.setRepeatWindow(10000);
        QVERIFY(stack.receivedHistoryBound() >= 10 * perSecond);
    }

    // A frame that comes again with the same driver and counter but another payload is a
    // new frame, whatever its repeat counter; the same frame again is a repeat.
    void repeatIsTheSameFrameAgain_data()
    {
        QTest::addColumn<bool>("samePayload");
        QTest::addColumn<int>("handled");
        QTest::newRow("same payload") << true << 1;
        QTest::newRow("other payload") << false << 2;
    }

    void repeatIsTheSameFrameAgain()
    {
        QFETCH(bool, samePayload);
        QFETCH(int, handled);
        SimLink link;
        CountingDriver driver(DriverId::Mcu);
        driver.create(&link.stack);
        QVERIFY(link.openSettledKeptAlive());
        constexpr quint32 Counter = 6000;
        link.esp()->sendRawFrame(DriverId::Mcu, Counter, 0, mcuReply("first"));
        link.esp()->sendRawFrame(DriverId::Mcu, Counter, 1, mcuReply(samePayload ? "first" : "second"));
        ZYR_TRY_VERIFY(repeatCounters(link.esp()->receivedFrames(DriverId::Mcu, PayloadType::Ack), Counter)
                           == (QVector<int>{ 0, 1 }),
                       10000);
        QCOMPARE(driver.handledByCounter.value(Counter), handled);
    }

    // A board may count per driver: a frame of another driver with the same counter says
    // nothing about this driver's count, and the repeats that follow are still repeats.
    void anotherDriversCounterLeavesARepeatARepeat()
    {
        SimLink link;
        CountingDriver tunnel(DriverId::Mcu);
        CountingDriver web(DriverId::HttpServer);
        CountingDriver button(DriverId::StartStopButton);
        for (CountingDriver* driver : { &tunnel, &web, &button })
            driver->create(&link.stack);
        QVERIFY(link.openSettledKeptAlive());
        constexpr quint32 Counter = 8000;
        EspBoardSim* board = link.esp();
        const auto request = [] {
            auto* message = new Payload::JsonMessage;
            message->json().setValue(QByteArrayLiteral("{\"msgType\":\"Ping\"}"));
            return message;
        };
        board->sendRawFrame(DriverId::Mcu, Counter, 0, mcuReply("tunnel"));
        board->sendRawFrame(DriverId::HttpServer, Counter, 0, request());
        board->sendRawFrame(DriverId::StartStopButton, Counter, 0, buttonStatus(true));
        board->sendRawFrame(DriverId::Mcu, Counter, 1, mcuReply("tunnel"));
        board->sendRawFrame(DriverId::HttpServer, Counter, 1, request());
        for (DriverId id : { DriverId::Mcu, DriverId::HttpServer })
            ZYR_TRY_VERIFY(
                repeatCounters(board->receivedFrames(id, PayloadType::Ack), Counter) == (QVector<int>{ 0, 1 }), 10000);
        QCOMPARE(tunnel.handledByCounter.value(Counter), 1);
        QCOMPARE(web.handledByCounter.value(Counter), 1);
        QCOMPARE(button.handledByCounter.value(Counter), 1);
    }

    void repeatAcrossALostLinkHandledOnce_data()
    {
        QTest::addColumn<int>("repeatCounter");
        QTest::addColumn<bool>("linkBack");
        QTest::addColumn<int>("handled");
        QTest::newRow("repeat while the link is down") << 1 << false << 1;
        QTest::newRow("last repeat once the link is back") << 2 << true << 1;
        // A counter that comes again as a first sending: the board counts anew. Its Ack
        // cannot go out while the link is down, so it waits for a repeat.
        QTest::newRow("first sending again while the link is down") << 0 << false << 1;
        QTest::newRow("first sending again once the link is back") << 0 << true << 2;
    }

    // Only our Pongs' way was lost, not the board: its repeats of a frame we handled before
    // the link was declared dead still come, during the loss or after the link is back.
    void repeatAcrossALostLinkHandledOnce()
    {
        QFETCH(int, repeatCounter);
        QFETCH(bool, linkBack);
        QFETCH(int, handled);
        SimLink link;
        CountingDriver tunnel(DriverId::Mcu);
        CountingDriver button(DriverId::StartStopButton);
        tunnel.create(&link.stack);
        button.create(&link.stack);
        QVERIFY(link.openSettled());
        constexpr quint32 Counter = 7000;
        EspBoardSim* board = link.esp();
        board->sendRawFrame(DriverId::Mcu, Counter, 0, mcuReply("tunnel"));
        ZYR_TRY_VERIFY(tunnel.handledByCounter.value(Counter) == 1, 10000);

        QSignalSpy alive(&link.stack, &EspProtocolStack::aliveChanged);
        QTest::ignoreMessage(QtCriticalMsg, "EspProtocolStack::setAlive() died");
        board->setPongsEnabled(false);
        ZYR_TRY_VERIFY(!alive.isEmpty() && !alive.last().at(0).toBool(), 10000);
        if (linkBack) {
            board->setPongsEnabled(true);
            ZYR_TRY_VERIFY(alive.last().at(0).toBool(), 10000);
        }

        board->sendRawFrame(DriverId::Mcu, Counter, quint8(repeatCounter), mcuReply("tunnel"));
        // The line keeps the order: once a status report sent next is handled (handed on
        // also while the link is down), so is the frame before it.
        board->sendRawFrame(DriverId::StartStopButton, Counter + 1, 0, buttonStatus(false));
        ZYR_TRY_VERIFY(button.handledByCounter.value(Counter + 1) == 1, 10000);
        QCOMPARE(tunnel.handledByCounter.value(Counter), handled);
        // Our Ack is on its way to the board then, not there yet.
        if (linkBack)
            ZYR_TRY_VERIFY(
                repeatCounters(board->receivedFrames(DriverId::Mcu, PayloadType::Ack), Counter).contains(repeatCounter),
                10000);
    }

    // The board restarts and counts anew, and the first sendings of its press and release
    // are lost: their repeats carry counters and payloads of frames it sent before the
    // restart. Each still reaches the button driver, which starts or stops the grinder.
    // A report is a state: handed on again it changes nothing, so none is taken for a repeat.
    void buttonAfterRestartWithLostFirstSendingRuns_data()
    {
        QTest::addColumn<int>("restartMs");
        QTest::addColumn<int>("reportsFirst");
        QTest::addColumn<bool>("lostFromRestart");
        // Longer than the link's alive time-out: the link is lost and back, and the board
        // reports every driver's status at the link-up.
        QTest::newRow("restart, the link lost") << 600 << 0 << false;
        // The link-up reports match those of the link-up before and come as repeats only.
        QTest::newRow("restart, the link lost, the reports' first sendings lost") << 600 << 0 << true;
        // Too short to lose the link: the board's next reports come first.
        QTest::newRow("quick restart") << 0 << 8 << false;
        // A boot loop: the press is the first thing the board sends, and only its repeat comes.
        QTest::newRow("quick restart, the press first") << 0 << 0 << true;
    }

    void buttonAfterRestartWithLostFirstSendingRuns()
    {
        QFETCH(int, restartMs);
        QFETCH(int, reportsFirst);
        QFETCH(bool, lostFromRestart);
        SimLink link;
        StartStopButtonDriver button(DriverId::StartStopButton);
        button.create(&link.stack);
        QVERIFY(link.openSettled());
        QCOMPARE(button.buttonState(), StartStopButtonDriver::Released);
        EspBoardSim* board = link.esp();
        // The board as it starts: status reports (those of a link-up, or a few of its own),
        // then a press and a release.
        const auto startReports = [&] {
            if (restartMs > 0)
                board->sendAllStatus();
            for (int i = 0; i < reportsFirst; ++i)
                board->sendFrame(DriverId::StartStopButton, buttonStatus(false));
        };
        board->setMessageCounter(0);
        startReports();
        const quint32 press = board->sendFrame(DriverId::StartStopButton, buttonStatus(true));
        const quint32 release = board->sendFrame(DriverId::StartStopButton, buttonStatus(false));
        ZYR_TRY_VERIFY(board->pendingFrames() == 0 && button.buttonState() == StartStopButtonDriver::Released, 10000);
        QSignalSpy presses(&button, &StartStopButtonDriver::buttonStateChanged);

        QSignalSpy restarted(board, &EspBoardSim::restarted);
        board->setRestartTime(restartMs);
        if (restartMs > 0)
            QTest::ignoreMessage(QtCriticalMsg, "EspProtocolStack::setAlive() died");
        if (lostFromRestart)
            board->setFirstSendingLost([](quint32) { return true; });
        board->restart();
        ZYR_TRY_VERIFY(!restarted.isEmpty(), 10000);
        // The link-up's reports come at the board's status request.
        if (restartMs > 0)
            ZYR_TRY_VERIFY(board->statusRequestCount() >= 2 && board->pendingFrames() == 0, 10000);
        else
            startReports();
        // The link-up's reports reach the driver: the button is valid again.
        ZYR_TRY_VERIFY(board->pendingFrames() == 0 && button.buttonState() == StartStopButtonDriver::Released, 10000);
        QCOMPARE(board->messageCounter() + 1, press);

        board->setFirstSendingLost([](quint32) { return true; });
        presses.clear();
        QCOMPARE(board->sendFrame(DriverId::StartStopButton, buttonStatus(true)), press);
        ZYR_TRY_VERIFY(button.buttonState() == StartStopButtonDriver::Pressed, 10000);
        QCOMPARE(board->sendFrame(DriverId::StartStopButton, buttonStatus(false)), release);
        ZYR_TRY_VERIFY(board->pendingFrames() == 0 && button.buttonState() == StartStopButtonDriver::Released, 10000);
        // One press, one release: the repeats that reached the driver as well changed nothing.
        QCOMPARE(presses.size(), 2);
    }

    void unregisteredDriverGetsNoAnswer()
    {
        SimLink link;
        QVERIFY(link.openAlive());
        const quint32 counter = link.esp()->sendFrame(DriverId::NtcTemp, new Payload::AdcStatus);
        ZYR_TRY_VERIFY(link.esp()->givenUpFrames().contains(counter), 10000);
        QCOMPARE(link.esp()->receivedFrames(DriverId::NtcTemp, PayloadType::Ack).size(), 0);
        QCOMPARE(link.esp()->receivedFrames(DriverId::NtcTemp, PayloadType::Nack).size(), 0);
    }

    void sentWhileTheLinkIsDown_data()
    {
        QTest::addColumn<int>("driverId");
        QTest::addColumn<bool>("delivered");
        // The answer to a request acknowledged before the loss: it waits for the link.
        QTest::newRow("web answer") << int(DriverId::HttpServer) << true;
        // Anything else is refused, as the drivers restore their state at the next link-up.
        QTest::newRow("light command") << int(DriverId::SpotLight) << false;
    }

    void sentWhileTheLinkIsDown()
    {
        QFETCH(int, driverId);
        QFETCH(bool, delivered);
        SimLink link;
        CountingDriver driver{ DriverId(driverId) };
        driver.create(&link.stack);
        QVERIFY(link.openSettled());
        QSignalSpy alive(&link.stack, &EspProtocolStack::aliveChanged);
        QTest::ignoreMessage(QtCriticalMsg, "EspProtocolStack::setAlive() died");
        link.esp()->setPongsEnabled(false);
        ZYR_TRY_VERIFY(!alive.isEmpty() && !alive.last().at(0).toBool(), 10000);

        const QByteArray answerText = QByteArrayLiteral("{\"msgType\":\"Reply\"}");
        auto answer = std::make_unique<Payload::JsonMessage>();
        answer->json().setValue(answerText);
        auto command = duty(33);
        std::unique_ptr<Payload::MessagePayload> payload;
        if (delivered)
            payload = std::move(answer);
        else
            payload = std::move(command);
        const PayloadType type = payload->payloadType();
        QCOMPARE(driver.send(std::move(payload)), delivered);
        // Nothing goes out while the link is down: the board, which does not hear us, would
        // use up its sendings.
        // Its first sendings on the board, the test's own markers left out.
        const auto arrived = [&] {
            int count = 0;
            for (const EspBoardSim::Frame& frame : link.esp()->receivedFrames(DriverId(driverId), type)) {
                const auto* json = frame.as<Payload::JsonMessage>();
                count += frame.repeatCounter == 0 && (!json || json->json().value() == answerText) ? 1 : 0;
            }
            return count;
        };
        QVERIFY(link.syncPingToBoard());
        QCOMPARE(arrived(), 0);

        link.esp()->setPongsEnabled(true);
        ZYR_TRY_VERIFY(alive.last().at(0).toBool(), 10000);
        QVERIFY(link.syncToBoard());
        QCOMPARE(arrived(), delivered ? 1 : 0);
        QVERIFY(link.stack.givenUp.isEmpty());
    }

    void refusedWhileClosedOrDead()
    {
        SimLink link;
        QVERIFY(!link.stack.queueMessageFrame(DriverId::SpotLight, 1, 0, duty(1)));
        link.esp()->setPongsEnabled(false);
        QVERIFY(link.open());
        QVERIFY(!link.stack.queueMessageFrame(DriverId::SpotLight, 2, 0, duty(1)));
        QVERIFY(link.stack.queueMessageFrame(DriverId::System, 3, 0, std::make_unique<Payload::Ping>()));
        QVERIFY(!link.stack.queueMessageFrame(DriverId::SpotLight, 4, 0, nullptr));
        QCOMPARE(link.stack.queuedFrameCount(), 0);
    }

    void queueSurvivesLinkLossAndGivesUp()
    {
        SimLink link;
        // Alive until both frames are queued, also on a stalled machine.
        link.stack.setAliveTimeout(EspProtocolStack::LoadProofAliveTimeoutMs);
        QVERIFY(link.openAlive());
        link.esp()->setAcksEnabled(false);
        link.esp()->setPongsEnabled(false);
        link.stack.setRepeatDelay(120);
        QTest::ignoreMessage(QtCriticalMsg, "EspProtocolStack::setAlive() died");
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Remove message due to timeout"));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Remove message due to timeout"));
        const quint32 first = link.stack.incMsgCounter();
        const quint32 second = link.stack.incMsgCounter();
        QVERIFY(link.stack.queueMessageFrame(DriverId::SpotLight, first, 0, duty(1)));
        QVERIFY(link.stack.queueMessageFrame(DriverId::StartStopLight, second, 0, duty(2)));
        // Restarts the running time-out: the link dies while they are repeated.
        link.stack.setAliveTimeout(150);
        ZYR_TRY_VERIFY(!link.stack.isAlive(), 10000);
        ZYR_TRY_VERIFY(link.stack.givenUp.size() == 2, 10000);
        QCOMPARE(link.stack.givenUp.at(0).first, first);
        QCOMPARE(link.stack.givenUp.at(1).first, second);
    }

    // Our repeats slower than the link's own: a command sent before the link was lost is
    // still being repeated when the link is back. The link-up's commands restore the
    // board's state, so the older one must not reach the board after them; an answer to a
    // web request still waits to go out.
    void commandFromBeforeALossDoesNotFollowTheLinkUp()
    {
        SimLink link;
        QVERIFY(link.openAlive());
        EspBoardSim* board = link.esp();
        board->setAcksEnabled(false);
        board->setPongsEnabled(false);
        link.stack.setRepeatDelay(4000);
        QTest::ignoreMessage(QtCriticalMsg, "EspProtocolStack::setAlive() died");
        const quint32 fadeIn = link.stack.incMsgCounter();
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("Remove message due to timeout %1 \\d$").arg(fadeIn)));
        QVERIFY(link.stack.queueMessageFrame(DriverId::SpotLight, fadeIn, 0, std::make_unique<Payload::PwmFadeIn>()));
        const quint32 answer = link.stack.incMsgCounter();
        auto reply = std::make_unique<Payload::JsonMessage>();
        reply->json().setValue(QByteArrayLiteral("{\"msgType\":\"Reply\"}"));
        QVERIFY(link.stack.queueMessageFrame(DriverId::HttpServer, answer, 0, std::move(reply)));

        QSignalSpy alive(&link.stack, &EspProtocolStack::aliveChanged);
        ZYR_TRY_VERIFY(!alive.isEmpty() && !alive.last().at(0).toBool(), 10000);
        quint32 fadeOut = 0;
        int queuedAtLinkUp = 0;
        QObject::connect(&link.stack, &EspProtocolStack::aliveChanged, &link.stack, [&](bool up) {
            if (up && !fadeOut) {
                fadeOut = link.stack.incMsgCounter();
                link.stack.queueMessageFrame(DriverId::SpotLight, fadeOut, 0, std::make_unique<Payload::PwmFadeOut>());
                queuedAtLinkUp = link.stack.queuedFrameCount();
            }
        });
        board->setAcksEnabled(true);
        board->setPongsEnabled(true);
        ZYR_TRY_VERIFY(fadeOut != 0, 10000);
        QCOMPARE(link.stack.givenUp, (QVector<QPair<quint32, int>>{ { fadeIn, int(Payload::Nack::Timeout) } }));
        // The answer and the link-up's command.
        QCOMPARE(queuedAtLinkUp, 2);
        const auto lastLight = [&] {
            quint32 counter = 0;
            for (const EspBoardSim::Frame& frame : board->receivedFrames()) {
                if (frame.driverId == DriverId::SpotLight)
                    counter = frame.msgCounter;
            }
            return counter;
        };
        ZYR_TRY_VERIFY(lastLight() == fadeOut, 10000);
        // Acknowledged, the link-up's command leaves only the answer to send.
        ZYR_TRY_VERIFY(link.stack.queuedFrameCount() == 1, 10000);
    }

    void registerReplacesAndDestructionUnregisters()
    {
        SimLink link;
        auto* first = new CountingDriver(DriverId::StartStopButton);
        CountingDriver second(DriverId::StartStopButton);
        first->create(&link.stack);
        second.create(&link.stack);
        QCOMPARE(link.stack.registeredDriver(DriverId::StartStopButton), &second);
        link.stack.registerDriver(nullptr);
        QCOMPARE(link.stack.registeredDriver(DriverId::StartStopButton), &second);
        delete first;
        QCOMPARE(link.stack.registeredDriver(DriverId::StartStopButton), &second);
        QVERIFY(link.openAlive());
        QVERIFY(link.sendAndWaitAck(DriverId::StartStopButton, buttonStatus(true)));
        QVERIFY(second.handled >= 1);
    }

    void messageCounterStartsAtOne()
    {
        TestRoot root;
        EspProtocolStack stack;
        QCOMPARE(stack.incMsgCounter(), 1u);
        QCOMPARE(stack.incMsgCounter(), 2u);
    }
};

QTEST_GUILESS_MAIN(TstEspProtocolStack)
#include "tst_espprotocolstack.moc"
