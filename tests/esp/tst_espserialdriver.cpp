#include "EspSerialDriver.h"
#include "EspTestSupport.h"
#include "PtyEndpoint.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <memory>
#include <fcntl.h>
#include <unistd.h>

namespace {

struct Delivered
{
    quint32 msgCounter;
    int result;
};

// Notes every frame handed to the receive hook; may spin the event loop or reopen the
// port in it.
class RecordingSerialDriver : public EspSerialDriver
{
public:
    void processMessageFrame(const ZyrProtocol::MessageFrame& frame,
                             ZyrProtocol::Deserializer::ParseResult result) override
    {
        ++depth;
        maxDepth = qMax(maxDepth, depth);
        const quint32 counter = frame.msgCounter().value();
        if (spinOnFirst && delivered.isEmpty()) {
            QEventLoop loop;
            QTimer::singleShot(spinOnFirst, &loop, &QEventLoop::quit);
            loop.exec();
        }
        if (reopenOnFirst && delivered.isEmpty()) {
            closePort();
            reopened = openPort();
        }
        // The frame must still be the one handed in.
        delivered.append({ frame.msgCounter().value(), int(result) });
        if (counter != delivered.last().msgCounter)
            frameChanged = true;
        --depth;
    }

    void webLaneDrained() override { ++webRoomTold; }

    QVector<Delivered> delivered;
    int webRoomTold = 0;
    int depth = 0;
    int maxDepth = 0;
    int spinOnFirst = 0;
    bool reopenOnFirst = false;
    bool reopened = false;
    bool frameChanged = false;
};

// A recording driver and a pseudo-terminal for its other end, in a fresh PC root.
struct PtyLink
{
    bool open() { return pty.open() && driver.openPort(pty.slavePath()); }

    TestRoot root;
    PtyEndpoint pty;
    RecordingSerialDriver driver;
};

QByteArray frameBytes(quint32 msgCounter, DriverId driverId = DriverId::StartStopButton)
{
    auto payload = std::make_unique<Payload::DiscreteStatus>();
    payload->valid().setValue(true);
    return ::frameBytes(driverId, msgCounter, std::move(payload));
}

QVector<quint32> counters(const QVector<Delivered>& delivered)
{
    QVector<quint32> out;
    for (const Delivered& d : delivered)
        out.append(d.msgCounter);
    return out;
}

// CPU time this process has used so far, from /proc, in clock ticks.
qint64 cpuTicks()
{
    QFile stat(QStringLiteral("/proc/self/stat"));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray text = stat.readAll();
    // Fields after the command name, which ends with the last ')': utime and stime are 14 and 15.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    return fields.value(11).toLongLong() + fields.value(12).toLongLong();
}

// The device name the driver is given: a link that a new board can take over.
bool pointLink(const QString& link, const QString& target)
{
    QFile::remove(link);
    return QFile::link(target, link);
}

} // namespace

class TstEspSerialDriver : public QObject
{
    Q_OBJECT

private slots:
    void opensAt921600EightNOne()
    {
        PtyLink link;
        QVERIFY(link.open());
        QVERIFY(link.driver.isOpen());
        QCOMPARE(link.driver.baudRate(), 921600);
        QCOMPARE(link.driver.dataBits(), QSerialPort::Data8);
        QCOMPARE(link.driver.parity(), QSerialPort::NoParity);
        QCOMPARE(link.driver.stopBits(), QSerialPort::OneStop);
        QCOMPARE(link.driver.flowControl(), QSerialPort::NoFlowControl);
    }

    void openFailureIsLogged()
    {
        TestRoot root;
        RecordingSerialDriver driver;
        LogCapture log;
        QVERIFY(!driver.openPort(root.path() + QStringLiteral("/dev/ttyNone")));
        QCOMPARE(log.count("zyr.esp", QStringLiteral("EspSerialDriver::openPort() can't open")), 1);
        QVERIFY(!driver.isOpen());
    }

    // The board's end goes away under a running link, then a new board appears at the
    // same name: the driver closes instead of failing writes in a loop, and comes back.
    void lostDeviceIsReopened()
    {
        TestRoot root;
        const QString device = root.file(QStringLiteral("/dev/ttyESP"));
        auto first = std::make_unique<PtyEndpoint>();
        QVERIFY(first->open());
        QVERIFY(pointLink(device, first->slavePath()));
        RecordingSerialDriver driver;
        driver.setReopenInterval(50);
        LogCapture log;
        QVERIFY(driver.openPort(device));

        first.reset();
        // The device node goes with the board; its pty number may soon belong to someone else.
        QVERIFY(QFile::remove(device));
        QTRY_VERIFY(!driver.isOpen());
        QCOMPARE(log.count("zyr.esp", QStringLiteral("EspSerialDriver::processError() device lost")), 1);
        // Sends meanwhile fail quietly; the retries cost next to nothing, counted against the
        // time that really passed (a busy machine may return late).
        const qint64 before = cpuTicks();
        QElapsedTimer clock;
        clock.start();
        for (int i = 0; i < 10; ++i) {
            QVERIFY(!driver.sendMessageFrame(DriverId::System, quint32(i), 0, std::make_unique<Payload::Ping>()));
            QTest::qWait(50);
        }
        const qint64 spent = cpuTicks() - before;
        const qint64 elapsedMs = clock.elapsed();
        QVERIFY2(spent * 500 < 25 * elapsedMs,
                 qPrintable(QStringLiteral("%1 ticks in %2 ms").arg(spent).arg(elapsedMs)));
        QCOMPARE(log.count("zyr.esp", QStringLiteral("EspSerialDriver::processError() device lost")), 1);

        PtyEndpoint second;
        QVERIFY(second.open());
        QVERIFY(pointLink(device, second.slavePath()));
        QTRY_VERIFY(driver.isOpen());
        QCOMPARE(log.count("zyr.esp", QStringLiteral("EspSerialDriver::processReopenTimeout() reopened")), 1);
        second.write(frameBytes(21));
        ZYR_TRY_VERIFY(!driver.delivered.isEmpty(), 10000);
        QCOMPARE(counters(driver.delivered), (QVector<quint32>{ 21 }));
    }

    // A write the device fails outright (the board's end gone before anyone noticed) is
    // logged as a send error, then the device counts as lost.
    void hardWriteErrorIsLogged()
    {
        TestRoot root;
        auto board = std::make_unique<PtyEndpoint>();
        QVERIFY(board->open());
        RecordingSerialDriver driver;
        LogCapture log;
        QVERIFY(driver.openPort(board->slavePath()));
        board.reset();
        QVERIFY(!driver.sendMessageFrame(DriverId::System, 1, 0, std::make_unique<Payload::Ping>()));
        QCOMPARE(log.count("zyr.esp", QStringLiteral("EspSerialDriver::sendMessageFrame() error while sending,")), 1);
        QCOMPARE(log.count("zyr.esp", QStringLiteral("EspSerialDriver::processError() device lost")), 1);
    }

    // A port missing at start is looked for again, with one log line, not one a second.
    void portMissingAtStartIsOpenedWhenItAppears()
    {
        TestRoot root;
        const QString device = root.file(QStringLiteral("/dev/ttyESP"));
        RecordingSerialDriver driver;
        driver.setReopenInterval(20);
        LogCapture log;
        QVERIFY(!driver.openPort(device));
        QTest::qWait(100);
        QCOMPARE(log.count("zyr.esp", QStringLiteral("EspSerialDriver::openPort() can't open")), 1);

        PtyEndpoint board;
        QVERIFY(board.open());
        QVERIFY(pointLink(device, board.slavePath()));
        QTRY_VERIFY(driver.isOpen());
        QCOMPARE(log.count("zyr.esp", QStringLiteral("EspSerialDriver::openPort() can't open")), 1);

        // Closing on purpose stops the search for good.
        driver.closePort();
        board.close();
        QTest::qWait(100);
        QVERIFY(!driver.isOpen());
    }

    void staleInputIsDiscardedAtOpen()
    {
        PtyLink link;
        QVERIFY(link.pty.open());
        link.pty.write(frameBytes(1) + frameBytes(2));
        QVERIFY(link.driver.openPort(link.pty.slavePath()));
        link.pty.write(frameBytes(3));
        ZYR_TRY_VERIFY(!link.driver.delivered.isEmpty(), 10000);
        QCOMPARE(counters(link.driver.delivered), (QVector<quint32>{ 3 }));
    }

    void reopeningSwitchesToTheNewPort()
    {
        TestRoot root;
        PtyEndpoint first;
        PtyEndpoint second;
        QVERIFY(first.open());
        QVERIFY(second.open());
        RecordingSerialDriver driver;
        QVERIFY(driver.openPort(first.slavePath()));
        QVERIFY(driver.openPort(second.slavePath()));
        QCOMPARE(driver.portName(), QString(second.slavePath()).remove(QStringLiteral("/dev/")));
        first.write(frameBytes(10));
        second.write(frameBytes(11));
        ZYR_TRY_VERIFY(!driver.delivered.isEmpty(), 10000);
        QCOMPARE(counters(driver.delivered), (QVector<quint32>{ 11 }));

        // openPort() without a name reopens the last one.
        driver.closePort();
        QVERIFY(!driver.isOpen());
        QVERIFY(driver.openPort());
        second.write(frameBytes(12));
        ZYR_TRY_VERIFY(driver.delivered.size() == 2, 10000);
        QCOMPARE(driver.delivered.last().msgCounter, 12u);
    }

    void framesOfOneReadComeInOrder()
    {
        PtyLink link;
        QVERIFY(link.open());
        link.pty.write(frameBytes(21) + frameBytes(22) + frameBytes(23));
        ZYR_TRY_VERIFY(link.driver.delivered.size() == 3, 10000);
        QCOMPARE(counters(link.driver.delivered), (QVector<quint32>{ 21, 22, 23 }));
        for (const Delivered& d : link.driver.delivered)
            QCOMPARE(d.result, int(ZyrProtocol::Deserializer::Valid));
    }

    void wrongCrcIsDeliveredAsSuch()
    {
        PtyLink link;
        QVERIFY(link.open());
        QByteArray bad = frameBytes(31);
        bad[bad.size() - 1] = char(bad.at(bad.size() - 1) ^ 0xFF);
        LogCapture log;
        link.pty.write(bad + frameBytes(32));
        ZYR_TRY_VERIFY(link.driver.delivered.size() == 2, 10000);
        QCOMPARE(link.driver.delivered.at(0).result, int(ZyrProtocol::Deserializer::WrongCrc));
        QCOMPARE(link.driver.delivered.at(1).msgCounter, 32u);
        QCOMPARE(link.driver.delivered.at(1).result, int(ZyrProtocol::Deserializer::Valid));
    }

    // Only bytes waiting for the rest of their frame need the flush time; a link whose
    // frames all came whole must not wake the program on its own.
    void flushTimeRunsOnlyForAPartialFrame()
    {
        PtyLink link;
        QVERIFY(link.open());
        LogCapture log;
        const QByteArray frame = frameBytes(51);

        link.pty.write(frame);
        ZYR_TRY_VERIFY(link.driver.delivered.size() == 1, 10000);
        QVERIFY(!link.driver.isDataTimerActive());

        link.pty.write(frame.left(9));
        ZYR_TRY_VERIFY(link.driver.isDataTimerActive(), 10000);
        ZYR_TRY_VERIFY(log.containsAnywhere("zyr.esp", QStringLiteral("flush size 9")), 10000);
        QVERIFY(!link.driver.isDataTimerActive());

        link.pty.write(frameBytes(52));
        ZYR_TRY_VERIFY(link.driver.delivered.size() == 2, 10000);
        QCOMPARE(counters(link.driver.delivered), (QVector<quint32>{ 51, 52 }));
        QVERIFY(!link.driver.isDataTimerActive());
    }

    void splitFrameSurvivesOnlyTheFlushTime_data()
    {
        QTest::addColumn<int>("gapMs");
        QTest::addColumn<bool>("delivered");
        // Well inside and well outside the 200 ms flush time, so that a slow machine does
        // not move the rest across it.
        QTest::newRow("rest after 100 ms") << 100 << true;
        QTest::newRow("rest after 400 ms") << 400 << false;
    }

    void splitFrameSurvivesOnlyTheFlushTime()
    {
        QFETCH(int, gapMs);
        QFETCH(bool, delivered);
        PtyLink link;
        QVERIFY(link.pty.open());
        QCOMPARE(link.driver.dataTimeout(), 200);
        QVERIFY(link.driver.openPort(link.pty.slavePath()));
        LogCapture log;

        const QByteArray frame = frameBytes(41);
        link.pty.write(frame.left(9));
        QTimer::singleShot(gapMs, &link.pty, [&] { link.pty.write(frame.mid(9)); });
        QVERIFY(waitFor([&] { return !link.driver.delivered.isEmpty(); }, gapMs + 100) == delivered);
        // The line works on afterwards either way.
        QTimer::singleShot(250, &link.pty, [&] { link.pty.write(frameBytes(42)); });
        ZYR_TRY_VERIFY(!link.driver.delivered.isEmpty() && link.driver.delivered.last().msgCounter == 42, 10000);
        if (delivered) {
            QCOMPARE(counters(link.driver.delivered), (QVector<quint32>{ 41, 42 }));
            QCOMPARE(log.count("zyr.esp", QStringLiteral("flush size")), 0);
        } else {
            QCOMPARE(counters(link.driver.delivered), (QVector<quint32>{ 42 }));
            QVERIFY(
                log.containsAnywhere("zyr.esp", QStringLiteral("EspSerialDriver::processDataTimeout(), flush size 9")));
        }
    }

    // The rest came in time, but this thread was held up and the time-out is handled before
    // the port's notice that bytes are waiting.
    void restWaitingAtThePortIsTakenBeforeTheFlush()
    {
        PtyLink link;
        QVERIFY(link.open());
        LogCapture log;
        const QByteArray frame = frameBytes(61);
        link.pty.write(frame.left(9));
        ZYR_TRY_VERIFY(link.driver.isDataTimerActive(), 10000);

        link.pty.write(frame.mid(9));
        // No event loop here: the port's notice stays unhandled.
        QCOMPARE(waitForUnreadBytes(link.driver.handle(), frame.size() - 9), frame.size() - 9);
        link.driver.processDataTimeout();
        QCOMPARE(counters(link.driver.delivered), (QVector<quint32>{ 61 }));
        QCOMPARE(log.count("zyr.esp", QStringLiteral("flush size")), 0);
    }

    // Another handler of the same turn of the event loop took the bytes (a queue pass
    // looking for Acks before it repeats) before the port's own notice of them ran: the
    // notice reads nothing and reports whatever error this thread saw last. After a full
    // line's write that is a resource error, on which the port stops watching for input.
    // It goes on reading.
    void inputTakenBeforeThePortsNoticeKeepsReading()
    {
        PtyLink link;
        QVERIFY(link.open());
        link.pty.write(frameBytes(71));
        QVERIFY(waitForUnreadBytes(link.driver.handle(), 1) > 0);
        LogCapture log;
        // Taken through another descriptor of the line, in the same turn of the event loop.
        const int other = ::open(QFile::encodeName(link.pty.slavePath()).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        QVERIFY(other >= 0);
        char taken[256];
        QMetaObject::invokeMethod(
            &link.driver,
            [&] {
                QVERIFY(::read(other, taken, sizeof taken) > 0);
                // As a full line's write of this thread leaves it.
                errno = EAGAIN;
            },
            Qt::QueuedConnection);
        ZYR_TRY_VERIFY(log.count("zyr.esp", QStringLiteral("processError() passing")) > 0, 10000);
        ::close(other);

        link.pty.write(frameBytes(72));
        ZYR_TRY_VERIFY(link.driver.delivered.size() == 1, 10000);
        QCOMPARE(counters(link.driver.delivered), (QVector<quint32>{ 72 }));
    }

    void damagedLengthDoesNotStallSteadyTraffic()
    {
        PtyLink link;
        QVERIFY(link.open());
        // Traffic is steadier than any flush time: a busy machine that holds up the writer
        // must not let the flush clear the damaged start instead.
        link.driver.setDataTimeout(TestWait::SafetyNetMs);
        LogCapture log;

        // A length of 0x1017 instead of 0x17: the frame would need 4 KB more.
        QByteArray damaged = frameBytes(60);
        damaged[5] = char(0x10);
        link.pty.write(damaged);
        // Good frames keep coming faster than the flush time.
        quint32 next = 61;
        QTimer steady;
        connect(&steady, &QTimer::timeout, &link.pty, [&] { link.pty.write(frameBytes(next++)); });
        steady.start(50);
        ZYR_TRY_VERIFY(link.driver.delivered.size() >= 3, 10000);
        steady.stop();
        QCOMPARE(link.driver.delivered.first().msgCounter, 61u);
        QCOMPARE(link.driver.delivered.at(1).msgCounter, 62u);
        QCOMPARE(log.count("zyr.esp", QStringLiteral("damaged frame skipped")), 1);
    }

    void sendWritesTheFrameAndTracksFailure()
    {
        PtyLink link;
        QVERIFY(link.pty.open());
        QByteArray wire;
        connect(&link.pty, &PtyEndpoint::received, &link.pty, [&](const QByteArray& bytes) { wire.append(bytes); });
        QSignalSpy failed(&link.driver, &EspSerialDriver::failedChanged);
        QVERIFY(link.driver.isFailed());

        LogCapture log;
        // Closed from the start: already failed, so nothing is logged.
        QVERIFY(!link.driver.sendMessageFrame(DriverId::SpotLight, 1, 0, std::make_unique<Payload::PwmFadeIn>()));
        QCOMPARE(failed.size(), 0);

        QVERIFY(link.driver.openPort(link.pty.slavePath()));
        auto payload = std::make_unique<Payload::PwmSetDuty>();
        payload->pwmDuty().setValue(200);
        QVERIFY(link.driver.sendMessageFrame(DriverId::SpotLight, 0x01020304, 2, std::move(payload)));
        QCOMPARE(failed.size(), 1);
        QCOMPARE(failed.at(0).at(0).toBool(), false);
        QCOMPARE(log.count("zyr.esp", QStringLiteral("EspSerialDriver::setFailed() not failed!")), 1);

        // Preamble, length 23, link.driver 5, counter, repeat 2, PwmSetDuty 200, CRC.
        const QByteArray head = QByteArray::fromHex("a55aa55a"
                                                    "17000000"
                                                    "05"
                                                    "04030201"
                                                    "02"
                                                    "12"
                                                    "c8000000");
        ZYR_TRY_VERIFY(wire.size() == 23, 10000);
        QCOMPARE(wire.left(19), head);
        const quint32 crc = ZyrProtocol::esp_rom_crc32_be(0, reinterpret_cast<const quint8*>(head.constData()), 19);
        QCOMPARE(quint8(wire.at(19)), quint8(crc & 0xFF));
        QCOMPARE(quint8(wire.at(22)), quint8(crc >> 24));

        link.driver.closePort();
        QVERIFY(!link.driver.sendMessageFrame(DriverId::SpotLight, 2, 0, std::make_unique<Payload::PwmFadeIn>()));
        QVERIFY(!link.driver.sendMessageFrame(DriverId::SpotLight, 3, 0, std::make_unique<Payload::PwmFadeIn>()));
        QCOMPARE(log.count("zyr.esp", QStringLiteral("EspSerialDriver::setFailed() failed!")), 1);
        QVERIFY(link.driver.isFailed());

        QVERIFY(link.driver.openPort());
        QVERIFY(link.driver.sendMessageFrame(DriverId::SpotLight, 4, 0, std::make_unique<Payload::PwmFadeIn>()));
        QCOMPARE(log.count("zyr.esp", QStringLiteral("EspSerialDriver::setFailed() not failed!")), 2);
        QCOMPARE(failed.size(), 3);
    }

    // Frames go onto the line as they are sent, none held back in the port, and a burst
    // sent without a turn of the event loop arrives whole and in order.
    void burstOfFramesArrivesWholeAndInOrder()
    {
        PtyLink link;
        QVERIFY(link.open());
        ZyrProtocol::Deserializer wire;
        QVector<quint32> received;
        connect(&link.pty, &PtyEndpoint::received, &link.pty, [&](const QByteArray& bytes) {
            wire.addStreamData(bytes);
            while (wire.parseData() == ZyrProtocol::Deserializer::Valid)
                received.append(wire.messageFrame().msgCounter().value());
        });
        // Well inside what a pseudo-terminal buffers.
        const int frames = 100;
        for (int i = 0; i < frames; ++i) {
            QVERIFY(link.driver.sendMessageFrame(DriverId::SpotLight, quint32(i), 0,
                                                 std::make_unique<Payload::PwmFadeIn>()));
            QCOMPARE(link.driver.bytesToWrite(), 0);
        }
        ZYR_TRY_VERIFY2(received.size() >= frames, 10000, QString::number(received.size()));
        QVector<quint32> expected;
        for (int i = 0; i < frames; ++i)
            expected.append(quint32(i));
        QCOMPARE(received, expected);
        QVERIFY(!wire.hasData());
    }

    // The board's end stops taking bytes: a full line makes the sender wait, it is no lost
    // device. What waits goes once the line drains, in order, the link's own frames before
    // web answers that waited with them.
    void fullLineIsBackpressure()
    {
        PtyLink link;
        bool reading = false;
        link.pty.setReadBudget([&reading] { return reading ? 1 << 20 : 0; });
        QVERIFY(link.open());
        ZyrProtocol::Deserializer wire;
        QVector<QPair<int, quint32>> received;
        connect(&link.pty, &PtyEndpoint::received, &link.pty, [&](const QByteArray& bytes) {
            wire.addStreamData(bytes);
            while (wire.parseData() == ZyrProtocol::Deserializer::Valid)
                received.append(
                    { int(wire.messageFrame().driverId().value()), wire.messageFrame().msgCounter().value() });
        });
        LogCapture log;

        // Far more than any pseudo-terminal buffers.
        const int bulk = 100;
        QVector<QPair<int, quint32>> expected;
        quint32 counter = 0;
        for (int i = 0; i < bulk; ++i) {
            auto command = std::make_unique<Payload::McuCommand>();
            command->command().setValue(QByteArray(2000, char(i)));
            QVERIFY(link.driver.sendMessageFrame(DriverId::Mcu, ++counter, 0, std::move(command)));
            expected.append({ int(DriverId::Mcu), counter });
        }
        QVector<QPair<int, quint32>> web;
        for (int i = 0; i < 3; ++i) {
            auto answer = std::make_unique<Payload::JsonMessage>();
            answer->json().setValue(QByteArray(2000, 'x'));
            QVERIFY(link.driver.sendMessageFrame(DriverId::HttpServer, ++counter, 0, std::move(answer)));
            web.append({ int(DriverId::HttpServer), counter });
        }
        for (int i = 0; i < 3; ++i) {
            QVERIFY(link.driver.sendMessageFrame(DriverId::SpotLight, ++counter, 0,
                                                 std::make_unique<Payload::PwmFadeIn>()));
            expected.append({ int(DriverId::SpotLight), counter });
        }
        expected += web;
        QTest::qWait(200);
        QVERIFY(link.driver.isOpen());

        reading = true;
        link.pty.resumeReading();
        ZYR_TRY_VERIFY2(received.size() >= expected.size(), 10000, QString::number(received.size()));
        QCOMPARE(received, expected);
        QVERIFY(link.driver.isOpen());
        QCOMPARE(log.count("zyr.esp", QStringLiteral("device lost")), 0);
        QCOMPARE(log.count("zyr.esp", QStringLiteral("error while sending")), 0);
    }

    // Room for web frames asked for is told even when a send finds the line ready: the send
    // hands out the waiting web frames and leaves no timer or notifier to tell it later.
    void webRoomAskedForIsToldAfterASendThatFreesTheLine()
    {
        PtyLink link;
        QVERIFY(link.open());
        // A slower line, so that a loaded machine cannot let it drain between two sends.
        QVERIFY(link.driver.setBaudRate(115200));
        auto command = std::make_unique<Payload::McuCommand>();
        command->command().setValue(QByteArray(2000, 'm'));
        QVERIFY(link.driver.sendMessageFrame(DriverId::Mcu, 1, 0, std::move(command)));
        auto webFrame = [] {
            auto answer = std::make_unique<Payload::JsonMessage>();
            answer->json().setValue(QByteArrayLiteral("{}"));
            return answer;
        };
        // Held behind the link frame, which takes the line about 175 ms.
        QVERIFY(link.driver.sendMessageFrame(DriverId::HttpServer, 2, 0, webFrame()));
        QCOMPARE(link.driver.lastFrameLeavesInMs(), -1);
        link.driver.requestWebRoom();
        // The event loop stalls past the line's time; the next web frame takes the held one along.
        QThread::msleep(400);
        QVERIFY(link.driver.sendMessageFrame(DriverId::HttpServer, 3, 0, webFrame()));
        QCOMPARE(link.driver.waitingBytes(), 0);
        QCOMPARE(link.driver.webRoomTold, 0);
        ZYR_TRY_VERIFY2(link.driver.webRoomTold == 1, 5000, link.driver.lineState());
    }

    void receiverThatReopensThePortKeepsItsFrame()
    {
        // As the update controller does around a firmware update of the board.
        PtyLink link;
        link.driver.reopenOnFirst = true;
        QVERIFY(link.open());
        link.pty.write(frameBytes(71) + frameBytes(72));
        ZYR_TRY_VERIFY(!link.driver.delivered.isEmpty(), 10000);
        QVERIFY(link.driver.reopened);
        QVERIFY(!link.driver.frameChanged);
        // What came before the reopening is dropped with it; the line works on.
        link.pty.write(frameBytes(73));
        ZYR_TRY_VERIFY(link.driver.delivered.size() == 2, 10000);
        QCOMPARE(counters(link.driver.delivered), (QVector<quint32>{ 71, 73 }));
    }

    void receiverThatSpinsTheEventLoopIsNotReentered()
    {
        PtyLink link;
        QVERIFY(link.pty.open());
        link.driver.spinOnFirst = 150;
        QVERIFY(link.driver.openPort(link.pty.slavePath()));
        link.pty.write(frameBytes(51));
        // More frames arrive while the receiver of the first one waits.
        QTimer::singleShot(30, &link.pty, [&] { link.pty.write(frameBytes(52)); });
        QTimer::singleShot(60, &link.pty, [&] { link.pty.write(frameBytes(53) + frameBytes(54)); });
        ZYR_TRY_VERIFY(link.driver.delivered.size() == 4, 10000);
        QCOMPARE(link.driver.maxDepth, 1);
        QVERIFY(!link.driver.frameChanged);
        QCOMPARE(counters(link.driver.delivered), (QVector<quint32>{ 51, 52, 53, 54 }));
    }
};

QTEST_GUILESS_MAIN(TstEspSerialDriver)
#include "tst_espserialdriver.moc"
