// The MCU link end to end: McuDriver and EspMcuDriver on a real ESP protocol stack, the
// simulated ESP board on a pseudo-terminal, and the simulated MCU behind its driver 10.

#include "BoardSimulator.h"
#include "EspMcuDriver.h"
#include "EspProtocolStack.h"
#include "EventWait.h"
#include "McuDriver.h"
#include "McuTestSupport.h"
#include "SimMcuTunnel.h"
#include "TestRoot.h"
#include "UpppTestSupport.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QtTest>

#include <memory>
#include <tuple>

using ZyrProtocol::DriverId;
using ZyrProtocol::Payload::PayloadType;
namespace Payload = ZyrProtocol::Payload;
using McuTest::waitUntil;
using UpppTest::hex;
using UpppTest::randomBytes;
using UpppTest::writeFile;

namespace {

// One complete link for one test. Members are built from top to bottom and destroyed in reverse,
// so the order matters: the tap needs the driver, and the driver goes before the stack, the stack
// before the simulator and the simulator before the directory tree.
struct Tunnel
{
    // Stands first so that it is there before any other member; tests also put settings and
    // firmware files into it before open().
    TestRoot root;
    BoardSimulator sim;
    EspProtocolStack stack;
    EspMcuDriver driver{ DriverId::Mcu };
    // Does not own the object. The simulator takes it over in the constructor, and this pointer
    // stays for access to it.
    SimMcuTunnel* tunnel = nullptr;
    // Records the UPPP frames as they leave the MCU stack, before they are packed for the ESP.
    // Being set up with the struct, it misses none from the handshake.
    UpppTest::Tap tap{ driver.mcuDriver()->upppMcu() };

    Tunnel()
    {
        stack.setPingInterval(50);
        stack.setAliveDelay(50);
        auto owned = std::make_unique<SimMcuTunnel>(sim.esp());
        // The plain pointer has to be taken before the move, which leaves the unique_ptr empty.
        tunnel = owned.get();
        sim.setMcu(std::move(owned));
        mcu()->setHmiStatusInterval(100);
    }

    McuDriver* mcu() { return driver.mcuDriver(); }
    SimMcu* simMcu() { return tunnel->mcu(); }
    EspBoardSim* esp() { return sim.esp(); }

    // The simulator opens first, as the stack needs its port name. The driver is attached last,
    // and not at all if a step before it failed. Whatever has to hold during the handshake, such
    // as board type or product data, is set before this call.
    bool open()
    {
        if (!root.isValid() || !sim.open() || !stack.openPort(sim.portName()))
            return false;
        driver.create(&stack);
        return true;
    }

    bool linkUp() { return McuTest::waitForLinkUp(*mcu()); }

    // The UPPP bytes of every McuCommand the board took, first transmissions only.
    QVector<QByteArray> mcuCommands()
    {
        // The ESP link repeats a frame whose acknowledgement is late, so counting repeats would
        // show one command several times. Frames with a bad checksum are left out as well.
        QVector<QByteArray> out;
        for (const EspBoardSim::Frame& f : esp()->receivedFrames(DriverId::Mcu, PayloadType::McuCommand)) {
            if (f.crcOk && f.repeatCounter == 0)
                out.append(f.as<Payload::McuCommand>()->command().value());
        }
        return out;
    }

    // UPPP commands of the HMI (no ACK, NACK or HMI status) as they reached the board.
    QVector<UpppTest::Frame> commandsAtBoard()
    {
        // Decodes each McuCommand as one whole UPPP frame, which everyFrameIsOneMcuCommand()
        // checks. Types 0 to 2 are skipped because their number depends on timing and would
        // disturb a comparison of sequences.
        QVector<UpppTest::Frame> out;
        for (const QByteArray& bytes : mcuCommands()) {
            const UpppTest::Frame f = UpppTest::decode(bytes);
            if (f.type > 2)
                out.append(f);
        }
        return out;
    }
};

} // namespace

// There is no init() here: every test builds its own Tunnel as a local, so nothing carries over
// between tests or rows.
class TstMcuTunnel : public QObject
{
    Q_OBJECT

private slots:
    // A UPPP frame without payload has 8 bytes, so with slices of 3 it arrives in three replies of
    // 3, 3 and 2 bytes, and the parser has to keep its state between them.
    void handshakeThroughTunnel_data()
    {
        QTest::addColumn<int>("sliceSize");
        QTest::newRow("one frame per reply") << 0;
        // Every UPPP frame spans several McuReply frames.
        QTest::newRow("3-byte replies") << 3;
    }

    void handshakeThroughTunnel()
    {
        QFETCH(int, sliceSize);

        Tunnel t;
        t.tunnel->setReplySliceSize(sliceSize);
        // The blanks around the serial number and the version are deliberate: the checks below
        // expect both without them.
        t.simMcu()->setProductId("ZYR-MCU", "  SN-7 ", "HW3", "4.2.0 ");
        QVERIFY(t.open());
        QVERIFY(t.linkUp());

        // The link being up is the view of the driver; the board's record is filled on the other
        // side of the port, so it is polled until the commands are in.
        ZYR_TRY_VERIFY(t.commandsAtBoard().size() >= 8, 10000);
        QCOMPARE(McuTest::commandSequence(t.commandsAtBoard()), McuTest::linkUpSequence());

        QCOMPARE(t.mcu()->serialNo(), QString("SN-7"));
        QFile ref(t.root.file("/log/McuHwSwRef.json"));
        QVERIFY(ref.open(QIODevice::ReadOnly));
        const QJsonObject obj = QJsonDocument::fromJson(ref.readAll()).object();
        // The key has to be spelled as in the JSON. A key that is not found gives an empty string,
        // which fails the comparison.
        QCOMPARE(obj.value("SerailNo").toString(), QString("SN-7"));
        QCOMPARE(obj.value("SwVersion").toString(), QString("4.2.0"));
    }

    void everyFrameIsOneMcuCommand_data()
    {
        QTest::addColumn<int>("creates");
        QTest::newRow("created once") << 1;
        QTest::newRow("created twice") << 2;
    }

    // A second create() on the same stack must not double the connections. If it did, each frame
    // would reach the board twice and the comparison would already fail at index 1.
    void everyFrameIsOneMcuCommand()
    {
        QFETCH(int, creates);

        Tunnel t;
        QVERIFY(t.open());
        for (int i = 1; i < creates; ++i)
            t.driver.create(&t.stack);
        QVERIFY(t.linkUp());
        QVERIFY(t.mcu()->manualMotorStart());
        ZYR_TRY_VERIFY(t.mcu()->isSystemStatusMotorRunning(), 10000);
        // The count is frozen here because HMI status messages keep coming. The board may have
        // more by the time of the comparison, so only this many are compared, index by index,
        // which checks the order too.
        const int sentByStack = t.tap.sent.size();
        ZYR_TRY_VERIFY(t.mcuCommands().size() >= sentByStack, 10000);

        const QVector<QByteArray> commands = t.mcuCommands();
        for (int i = 0; i < sentByStack; ++i) {
            QCOMPARE(commands.at(i), t.tap.sent.at(i));
            QVERIFY(UpppTest::decode(commands.at(i)).valid);
        }
    }

    void boardTypeSelectsVoltageFaults_data()
    {
        QTest::addColumn<int>("boardType");
        QTest::addColumn<bool>("dc");
        QTest::newRow("IPM 230V: AC") << 1 << false;
        QTest::newRow("IPM 110VUL: DC") << 2 << true;
        QTest::newRow("Vondrel 110VUL: DC") << 3 << true;
    }

    void boardTypeSelectsVoltageFaults()
    {
        QFETCH(int, boardType);
        QFETCH(bool, dc);

        Tunnel t;
        // Set before open(), since the driver learns the type during the handshake.
        t.simMcu()->setBoardType(boardType);
        QVERIFY(t.open());
        QVERIFY(t.linkUp());
        QCOMPARE(t.mcu()->mcuBoardType(), boardType);

        // The same two flags are raised for every board; the board type alone decides whether they
        // count as AC or DC faults.
        t.simMcu()->setStatusFlag(SimMcu::AcDcOverVoltage, true);
        t.simMcu()->setStatusFlag(SimMcu::AcDcUnderVoltage, true);
        ZYR_TRY_VERIFY(dc ? t.mcu()->isFaultStatusDcOverVoltage() && t.mcu()->isFaultStatusDcUnderVoltage()
                          : t.mcu()->isFaultStatusAcOverVoltage() && t.mcu()->isFaultStatusAcUnderVoltage(),
                       10000);
        // The wait above covers the pair that should be set. These four also make sure that the
        // other pair stayed clear.
        QCOMPARE(t.mcu()->isFaultStatusAcOverVoltage(), !dc);
        QCOMPARE(t.mcu()->isFaultStatusAcUnderVoltage(), !dc);
        QCOMPARE(t.mcu()->isFaultStatusDcOverVoltage(), dc);
        QCOMPARE(t.mcu()->isFaultStatusDcUnderVoltage(), dc);
    }

    void everyFlagReachesItsProperty()
    {
        Tunnel t;
        QVERIFY(t.open());
        QVERIFY(t.linkUp());

        // One flag at a time goes up and down again, so a flag wired to the wrong property times
        // out instead of being hidden by another. The property name is passed along to tell which
        // one failed.
        for (const auto& flag : McuTest::statusFlagProperties()) {
            t.simMcu()->setStatusFlag(flag.first, true);
            ZYR_TRY_VERIFY2(t.mcu()->property(flag.second).toBool(), 10000, QString(flag.second));
            t.simMcu()->setStatusFlag(flag.first, false);
            ZYR_TRY_VERIFY2(!t.mcu()->property(flag.second).toBool(), 10000, QString(flag.second));
        }
        QVERIFY(t.mcu()->isMcuAlive());
    }

    void silentMcuDiesAfterAliveTimeout()
    {
        // Declared before the tunnel and so destroyed after it, because restartOnAck() ties this
        // clock to the driver.
        QElapsedTimer sinceAck;
        Tunnel t;
        t.mcu()->setAliveTimeout(500);
        QVERIFY(t.open());
        QVERIFY(t.linkUp());
        // Created after the link is up, so the change to alive is not counted and the one expected
        // signal is the loss.
        QSignalSpy alive(t.mcu(), &McuDriver::mcuAliveChanged);
        QTest::ignoreMessage(QtCriticalMsg, "McuDriver::updateMcuAlive() MCU died!");

        // An acknowledgement already on its way through the board may still arrive.
        McuTest::restartOnAck(*t.mcu(), sinceAck);
        t.simMcu()->setSilent(true);
        ZYR_TRY_VERIFY(alive.count() == 1, 10000);
        // Not before the time-out; a loaded machine may take a while to restart the clock.
        QVERIFY(sinceAck.elapsed() >= 375);
        QCOMPARE(alive.at(0).at(0).toBool(), false);
        QVERIFY(!t.mcu()->isMotorInfoValid());
        // The ESP link itself stays up.
        QVERIFY(t.stack.isAlive());
    }

    void motorRunsThroughTunnel()
    {
        Tunnel t;
        QVERIFY(t.open());
        QVERIFY(t.linkUp());

        QVERIFY(t.mcu()->manualMotorStart());
        ZYR_TRY_VERIFY(t.mcu()->isSystemStatusMotorRunning(), 10000);
        QVERIFY(t.mcu()->manualMotorStop());
        ZYR_TRY_VERIFY(!t.mcu()->isSystemStatusMotorRunning(), 10000);

        // A stop the motor does not follow is repeated until the status shows it stopped.
        QVERIFY(t.mcu()->manualMotorStart());
        ZYR_TRY_VERIFY(t.mcu()->isSystemStatusMotorRunning(), 10000);
        // From here on the simulated motor ignores commands, which keeps the status at running and
        // makes the driver repeat its stop.
        t.simMcu()->setMotorFollowsCommands(false);
        QVERIFY(t.mcu()->manualMotorStop());
        const auto fourStopsSent = [&] {
            int stops = 0;
            // Type 4 with payload 00 is the stop. The list reaches back to the start of the
            // tunnel, so the stop from the first run counts among the four.
            for (const UpppTest::Frame& f : t.commandsAtBoard())
                stops += f.type == 4 && f.payload == hex("00");
            return stops >= 4;
        };
        ZYR_TRY_VERIFY(fourStopsSent(), 10000);
        QVERIFY(t.mcu()->isFaultInconsistentMotorActuation());
        t.simMcu()->setMotorFollowsCommands(true);
        ZYR_TRY_VERIFY(!t.mcu()->isSystemStatusMotorRunning(), 10000);
        ZYR_TRY_VERIFY(!t.mcu()->isFaultInconsistentMotorActuation(), 10000);

        // A timed run ends by itself.
        QSignalSpy running(t.mcu(), &McuDriver::systemStatusMotorRunningChanged);
        // Both spies start after the earlier runs, so their counts belong to the timed run alone.
        QSignalSpy timedRun(t.mcu(), &McuDriver::msgMotorTimedRunFinished);
        QVERIFY(t.mcu()->timedMotorStart(250));
        // Two changes are expected, on and then off, although no stop is called in between.
        ZYR_TRY_VERIFY(running.count() == 2, 10000);
        QCOMPARE(running.at(0).at(0).toBool(), true);
        QCOMPARE(running.at(1).at(0).toBool(), false);
        QCOMPARE(timedRun.count(), 1);
        QCOMPARE(timedRun.at(0).at(0).toBool(), true);
        QCOMPARE(t.simMcu()->lastTimedRunMs(), 250u);
    }

    void configurationFromSettingsGoesOutAtLinkUp()
    {
        Tunnel t;
        // Handed over before the port is open, so the driver has to keep the values until the link
        // is up. All four differ, which would reveal two of them being swapped.
        t.driver.processMcuConfigChanged(1350, 1200, 400, 350);
        QVERIFY(t.open());
        QVERIFY(t.linkUp());
        // Only the maximum speed is waited for. The other three are compared at once, which relies
        // on them arriving no later than it does.
        ZYR_TRY_VERIFY(t.simMcu()->maxMotorSpeed() == 1350, 10000);
        QCOMPARE(t.simMcu()->nominalMotorSpeed(), 1200u);
        QCOMPARE(t.simMcu()->accelerationTime(), 400u);
        QCOMPARE(t.simMcu()->decelerationTime(), 350u);
    }

    void firmwareImageArrivesIntact()
    {
        Tunnel t;
        const QByteArray image = randomBytes(12900, 77);
        QVERIFY(writeFile(t.root.file("/usr/local/img/mcu.bin"), image));
        // The configuration names the image, so both files have to be in place before
        // startSwUpdate() is called.
        QVERIFY(writeFile(t.root.file("/usr/local/img/McuFirmwareConfig1.json"), R"({"FirmwareFile":"mcu.bin"})"));
        QVERIFY(t.open());
        QVERIFY(t.linkUp());

        QSignalSpy progress(t.mcu(), &McuDriver::swUpdateProgress);
        QSignalSpy finished(t.mcu(), &McuDriver::swUpdateFinished);
        QVERIFY(t.mcu()->startSwUpdate());
        ZYR_TRY_VERIFY(finished.count() == 1, 20000);
        QCOMPARE(finished.at(0).at(0).toBool(), true);
        // Comparing digests covers every byte and keeps the output short if the images differ.
        QCOMPARE(QCryptographicHash::hash(t.simMcu()->firmwareImage(), QCryptographicHash::Sha256),
                 QCryptographicHash::hash(image, QCryptographicHash::Sha256));
        // One signal for each per cent from 0 to 100 makes 101.
        QCOMPARE(progress.count(), 101);
        QCOMPARE(progress.first().at(0).value<uchar>(), uchar(0));
        QCOMPARE(progress.last().at(0).value<uchar>(), uchar(100));
        // The restarted MCU comes back through a new handshake.
        ZYR_TRY_VERIFY(t.mcu()->isMcuAlive(), 10000);
    }

    void silentMcuEndsFirmwareUpdateInFailure()
    {
        Tunnel t;
        // Larger than the image of the successful update, so that the transfer is still running
        // when the MCU falls silent.
        QVERIFY(writeFile(t.root.file("/usr/local/img/mcu.bin"), randomBytes(40000, 78)));
        QVERIFY(writeFile(t.root.file("/usr/local/img/McuFirmwareConfig1.json"), R"({"FirmwareFile":"mcu.bin"})"));
        QVERIFY(t.open());
        QVERIFY(t.linkUp());
        // As on the target: an unanswered HMI status has ended before the next is due.
        t.mcu()->setHmiStatusInterval(600);

        QSignalSpy progress(t.mcu(), &McuDriver::swUpdateProgress);
        QSignalSpy finished(t.mcu(), &McuDriver::swUpdateFinished);
        QVERIFY(t.mcu()->startSwUpdate());
        // Progress has been reported several times, so the transfer is under way and the failure
        // cannot come from its start.
        ZYR_TRY_VERIFY(progress.count() >= 3, TestWait::SafetyNetMs);
        // A short alive time for the silence only: a busy machine must not end the link before.
        t.mcu()->setAliveTimeout(400);
        t.simMcu()->setSilent(true);
        ZYR_TRY_VERIFY(finished.count() == 1, 10000);
        QCOMPARE(finished.at(0).at(0).toBool(), false);
        QVERIFY(t.simMcu()->firmwareImage().isEmpty());
    }

    void repliesAreAcknowledgedAndOtherPayloadsRefused()
    {
        Tunnel t;
        QVERIFY(t.open());
        QVERIFY(t.linkUp());

        // Bytes that form no UPPP frame are still acknowledged to the ESP.
        auto* junk = new Payload::McuReply;
        junk->reply().setValue(hex("01 02 03 04"));
        // The returned counter is what the Ack or Nack refers to, so it serves to find the answer.
        const quint32 junkCounter = t.esp()->sendFrame(DriverId::Mcu, junk);
        ZYR_TRY_VERIFY(t.esp()->ackedFrames().contains(junkCounter), 10000);

        // Any other payload for driver 10: Nack "unexpected payload".
        auto* json = new Payload::JsonMessage;
        json->json().setValue("{}");
        const quint32 jsonCounter = t.esp()->sendFrame(DriverId::Mcu, json);
        EspBoardSim::Frame answer;
        const auto nackFound = [&] {
            for (const EspBoardSim::Frame& f : t.esp()->receivedFrames(DriverId::Mcu, PayloadType::Nack)) {
                if (f.msgCounter == jsonCounter) {
                    // The frame is copied out so that its reason can be checked once the wait is
                    // over.
                    answer = f;
                    return true;
                }
            }
            return false;
        };
        ZYR_TRY_VERIFY(nackFound(), 10000);
        QCOMPARE(answer.as<Payload::Nack>()->nackReason().value(), Payload::Nack::UnexpectedPayload);
    }

    void repeatedReplyIsFedOnce()
    {
        Tunnel t;
        QVERIFY(t.open());
        QVERIFY(t.linkUp());
        // Silences the simulated MCU, so the temperatures can come only from the replies injected
        // below.
        t.simMcu()->setSilent(true);

        // A motor temperature message from the MCU, then the same reply again, as the
        // board repeats it when our Ack got lost, then a fresh one behind them.
        const QByteArray first = UpppTest::frame(7, 200, QByteArray(1, char(50 + 77)));
        // The temperature travels with an offset of 50: byte 128 stands for 78 degrees. That is
        // above 127, so it also has to be read as unsigned.
        const QByteArray second = UpppTest::frame(7, 201, QByteArray(1, char(50 + 78)));
        // Message counter, repeat counter and UPPP bytes. The first two entries differ in the
        // repeat counter alone.
        for (const auto& r : { std::make_tuple(900001u, 0, first), std::make_tuple(900001u, 1, first),
                               std::make_tuple(900002u, 0, second) }) {
            auto* reply = new Payload::McuReply;
            reply->reply().setValue(std::get<2>(r));
            t.esp()->sendRawFrame(DriverId::Mcu, std::get<0>(r), quint8(std::get<1>(r)), reply);
        }
        // This value is in the last reply, so both copies of the first one have been handled by
        // then.
        ZYR_TRY_VERIFY(t.mcu()->motorTemp() == 78, 10000);

        // Transaction 200 was taken (and acknowledged) once.
        const auto transactionTaken = [&] {
            // The ACK for 201 follows whatever was sent for 200. Once it is at the board, the
            // count of ACKs for 200 is final.
            for (const QByteArray& bytes : t.mcuCommands()) {
                const UpppTest::Frame f = UpppTest::decode(bytes);
                if (f.type == 1 && f.id == 201)
                    return true;
            }
            return false;
        };
        ZYR_TRY_VERIFY(transactionTaken(), 10000);
        int acks = 0;
        for (const QByteArray& bytes : t.mcuCommands()) {
            const UpppTest::Frame f = UpppTest::decode(bytes);
            acks += f.type == 1 && f.id == 200;
        }
        QCOMPARE(acks, 1);
        // Both copies were acknowledged to the board all the same.
        int espAcks = 0;
        // The two layers acknowledge separately: the ESP link answers every arriving copy, while
        // the UPPP stack sees the bytes once.
        for (const EspBoardSim::Frame& f : t.esp()->receivedFrames(DriverId::Mcu, PayloadType::Ack))
            espAcks += f.msgCounter == 900001u;
        QCOMPARE(espAcks, 2);
    }

    // The board restarted and counts anew, and the first sending of its first reply was
    // lost: the repeat carries the counter of the last reply before the restart, with other
    // bytes. It is a new reply and reaches the parser.
    void newReplyWithTheLastCounterIsFed()
    {
        Tunnel t;
        QVERIFY(t.open());
        QVERIFY(t.linkUp());
        t.simMcu()->setSilent(true);

        // Byte 111 carries 61 degrees, and byte 112 in the next frame carries 62.
        const QByteArray before = UpppTest::frame(7, 210, QByteArray(1, char(50 + 61)));
        const QByteArray after = UpppTest::frame(7, 211, QByteArray(1, char(50 + 62)));
        auto* first = new Payload::McuReply;
        first->reply().setValue(before);
        t.esp()->sendRawFrame(DriverId::Mcu, 900101u, 0, first);
        ZYR_TRY_VERIFY(t.mcu()->motorTemp() == 61, 10000);
        auto* again = new Payload::McuReply;
        again->reply().setValue(after);
        // Same counter, repeat counter 1, other bytes. If the counter alone decided what is a
        // repeat, this reply would be dropped and the temperature would stay at 61.
        t.esp()->sendRawFrame(DriverId::Mcu, 900101u, 1, again);
        ZYR_TRY_VERIFY(t.mcu()->motorTemp() == 62, 10000);
    }
};

// The serial port, the timers and the waiting macros all need the event loop this provides.
QTEST_GUILESS_MAIN(TstMcuTunnel)
#include "tst_mcutunnel.moc"
