/*
 * Checks the UPPP wire layer from the checksum up to a real port. A frame is 5A A5, type,
 * transaction number, a two-byte length, the payload and a CRC over all that, with length and CRC
 * low byte first. Most tests put UpppCore into stream mode, feed bytes to inputFromStream() and
 * look at two places: CoreProbe keeps the messages that passed the parser, and Tap keeps the log
 * reports and the frames sent. The last test sends the same frames through a pseudo-terminal.
 */
#include "CcittCrc16.h"
#include "EventWait.h"
#include "UpppCore.h"
#include "UpppCoreMsg.h"
#include "UpppTestSupport.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QSocketNotifier>
#include <QtTest>

#include <vector>

using namespace UpppTest;

namespace {

// Frame layer with its message hook caught.
class CoreProbe : public UpppCore
{
public:
    // Copies in order of arrival; the parameter of the hook is only a reference.
    std::vector<UpppCoreMsg> received;

protected:
    // Does not call the base version, which would log a critical message for each frame.
    void processMessage(const UpppCoreMsg& msg) override { received.push_back(msg); }
};

// The value must not be 5A, which would begin a frame instead of adding to the junk.
QByteArray junk(int count, char value = 0x00)
{
    return QByteArray(count, value);
}

} // namespace

// Each test builds its own core, so no parser state is carried from one to the next.
class TstUpppCore : public QObject
{
    Q_OBJECT

private slots:
    // 29B1 is the published check value of this CRC for the digits 1 to 9. With no input the start
    // value FFFF comes back unchanged. The longer rows take their expected value from crcOracle().
    void crcMatchesTheCatalogue_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<int>("expected");
        QTest::newRow("check value") << QByteArray("123456789") << 0x29B1;
        QTest::newRow("empty") << QByteArray() << 0xFFFF;
        QTest::newRow("A") << QByteArray("A") << 0xB915;
        QByteArray all;
        for (int i = 0; i < 256; ++i)
            all.append(char(i));
        QTest::newRow("every byte value") << all << int(crcOracle(all));
        QTest::newRow("frame header") << hex("5a a5 05 07 00 00") << int(crcOracle(hex("5a a5 05 07 00 00")));
    }

    void crcMatchesTheCatalogue()
    {
        QFETCH(QByteArray, input);
        QFETCH(int, expected);
        CcittCrc16 crc;
        crc << input;
        QCOMPARE(int(crc.value()), expected);

        // Byte by byte, as int (low byte only), and again after init().
        CcittCrc16 byInt;
        // Something to be forgotten: if init() did not restore the start value, this would spoil
        // the result below.
        byInt << 0x12345;
        byInt.init();
        // Bit 8 is set on every value, so a version that used more than the low byte would give
        // another result.
        for (const char c : input)
            byInt << (0x100 | quint8(c));
        QCOMPARE(int(byInt.value()), expected);
    }

    void messageBuildsLittleEndianPayloadAndFrame()
    {
        UpppCoreMsg msg;
        QCOMPARE(msg.msgType(), -1);
        QCOMPARE(int(msg.transactionId()), 255);
        QVERIFY(msg.payload().isEmpty());

        msg.setMsgType(0x106); // only the low byte goes on the wire
        msg.setTransactionId(0x42);
        msg << quint8(0xAB) << quint16(0x1234) << quint32(0xDEADBEEF) << hex("0102");
        // Multi-byte numbers go in low byte first, so 0x1234 becomes 34 12. The byte array is
        // appended as it is, with no length in front.
        QCOMPARE(msg.payload(), hex("ab 34 12 ef be ad de 01 02"));

        const QByteArray expected = frame(0x06, 0x42, msg.payload());
        QCOMPARE(msg.frameBytes(), expected);
        // The checksum covers everything from the preamble to the end of the payload, that is, the
        // frame without its last two bytes.
        QCOMPARE(int(msg.crc16()), int(crcOracle(expected.left(expected.size() - 2))));
        QCOMPARE(msg.debugString(), UpppCoreMsg::debugData(expected));
        // Type 0x106 is cut to 06, and the payload of 1 + 2 + 4 + 2 = 9 bytes gives the length 09
        // 00.
        QVERIFY(msg.debugString().startsWith("5a a5 06 42 09 00 ab "));

        QObject parent;
        UpppCoreMsg owned(&parent);
        owned << quint8(1);
        // A copy must not take over the parent. A QObject deletes its children, and this copy
        // lives on the stack.
        const UpppCoreMsg copy(owned);
        QCOMPARE(copy.parent(), nullptr);
        QCOMPARE(copy.payload(), owned.payload());

        msg.clear();
        QCOMPARE(msg.msgType(), -1);
        // A cleared message has transaction number 0, whereas a newly built one has 255.
        QCOMPARE(int(msg.transactionId()), 0);
        QVERIFY(msg.payload().isEmpty());
    }

    // Every byte takes three characters, the last one included. Other tests rely on this when they
    // divide a log text by 3 to get the number of bytes.
    void debugDataIsLowerCaseHexWithBlanks()
    {
        QCOMPARE(UpppCoreMsg::debugData(hex("5a a5 00 ff 0a")), QString("5a a5 00 ff 0a "));
        QCOMPARE(UpppCoreMsg::debugData(QByteArray()), QString());
    }

    void partsFrameIsParsed()
    {
        CoreProbe core;
        Tap tap(&core);
        core.openStreamInterface();
        // Put together by hand instead of with frame(), so the layout is checked without that
        // helper.
        const QByteArray bytes = hex("5a a5 05 07 00 00") + crcBytes(hex("5a a5 05 07 00 00"));
        core.inputFromStream(bytes);

        QCOMPARE(int(core.received.size()), 1);
        QCOMPARE(core.received[0].msgType(), 5);
        QCOMPARE(int(core.received[0].transactionId()), 7);
        QVERIFY(core.received[0].payload().isEmpty());
        QCOMPARE(tap.logs.size(), 1);
        QCOMPARE(tap.logs[0].first, QString("McuHmi/msg"));
        QCOMPARE(tap.logs[0].second, UpppCoreMsg::debugData(bytes));
    }

    // Each row lists the reports in order, the bytes in each report, and how many messages get
    // through. In the log line, W: or I: gives the severity and %d stands for any number; an empty
    // one means that no message is announced.
    void parserErrorTable_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QStringList>("reports");
        QTest::addColumn<QList<int>>("sizes");
        QTest::addColumn<int>("messages");
        QTest::addColumn<QString>("logLine");

        const QByteArray good = frame(5, 7);
        const QByteArray other = frame(1, 1);
        // Some rows turn the rest of a frame into junk. A second 5A in there would begin a new
        // frame and upset the counts, for instance the 7 bytes left of the good frame after a bad
        // preamble has used up its first one.
        QVERIFY(good.indexOf(char(0x5A), 1) < 0 && other.indexOf(char(0x5A), 1) < 0);

        // Without payload a frame has 6 header bytes and 2 CRC bytes, hence the 8 here and below.
        QTest::newRow("good frame") << good << QStringList{ "McuHmi/msg" } << QList<int>{ 8 } << 1 << QString();
        QTest::newRow("two frames at once")
            << good + other << QStringList{ "McuHmi/msg", "McuHmi/msg" } << QList<int>{ 8, 8 } << 2 << QString();
        QTest::newRow("bad preamble") << hex("5a 00") << QStringList{ "McuHmi/err.preamble" } << QList<int>{ 2 } << 0
                                      << QString("W:messageParser() illegal preamble2 byte");
        // The second 5A goes with the report; the rest of the frame is junk.
        QTest::newRow("bad preamble byte not rescanned")
            << hex("5a") + good + other << QStringList{ "McuHmi/err.preamble", "McuHmi/trash.data", "McuHmi/msg" }
            << QList<int>{ 2, 7, 8 } << 1 << QString("W:messageParser() illegal preamble2 byte");
        // The length bytes 01 02 read as 0x0201 = 513, one more than is allowed. The report comes
        // after the 6 header bytes, without waiting for any payload.
        QTest::newRow("length 513") << hex("5a a5 05 07 01 02") << QStringList{ "McuHmi/err.length" } << QList<int>{ 6 }
                                    << 0 << QString("I:messageParser(): illegal message length 513");
        QTest::newRow("length ffff") << hex("5a a5 05 07 ff ff") << QStringList{ "McuHmi/err.length" }
                                     << QList<int>{ 6 } << 0
                                     << QString("I:messageParser(): illegal message length 65535");
        // The longest payload that is accepted: 6 + 512 + 2 = 520 bytes.
        QTest::newRow("length 512") << frame(9, 1, QByteArray(512, 0x11)) << QStringList{ "McuHmi/msg" }
                                    << QList<int>{ 520 } << 1 << QString();
        // The frame is read to its end before it is refused, so all 6 + 3 + 2 = 11 bytes are in
        // the report.
        QTest::newRow("wrong crc") << frame(5, 7, "abc", -1, false) << QStringList{ "McuHmi/err.crc" }
                                   << QList<int>{ 11 } << 0 << QString("W:messageParser(): illegal message CRC %d");
        QTest::newRow("wrong crc then good")
            << frame(5, 7, "abc", -1, false) + good << QStringList{ "McuHmi/err.crc", "McuHmi/msg" }
            << QList<int>{ 11, 8 } << 1 << QString("W:messageParser(): illegal message CRC %d");
        // Short junk is held back until the next frame begins and is then reported ahead of it.
        QTest::newRow("three junk bytes") << hex("01 02 03") + good << QStringList{ "McuHmi/trash.data", "McuHmi/msg" }
                                          << QList<int>{ 3, 8 } << 1 << QString();
        QTest::newRow("junk between frames")
            << good + hex("ff") + other << QStringList{ "McuHmi/msg", "McuHmi/trash.data", "McuHmi/msg" }
            << QList<int>{ 8, 1, 8 } << 2 << QString();
        // At 500 bytes junk is reported under a prompt of its own, and counting starts again.
        QTest::newRow("500 junk bytes") << junk(500) + good << QStringList{ "McuHmi/trash.500", "McuHmi/msg" }
                                        << QList<int>{ 500, 8 } << 1 << QString();
        // 1001 bytes make two full reports and one single byte. A5 is the second preamble byte,
        // which does not begin a frame by itself.
        QTest::newRow("1001 junk bytes") << junk(1001, char(0xA5))
                + good << QStringList{ "McuHmi/trash.500", "McuHmi/trash.500", "McuHmi/trash.data", "McuHmi/msg" }
                                         << QList<int>{ 500, 500, 1, 8 } << 1 << QString();
    }

    void parserErrorTable()
    {
        QFETCH(QByteArray, input);
        QFETCH(QStringList, reports);
        QFETCH(QList<int>, sizes);
        QFETCH(int, messages);
        QFETCH(QString, logLine);

        // Every row runs twice, in one piece and byte by byte. The results must be the same, so
        // the parser may not depend on how the input is cut.
        for (const bool byteByByte : { false, true }) {
            // Announced once per pass, because an ignored message covers a single occurrence. The
            // text is escaped first, which turns %d into \%d, and that is then replaced by a
            // pattern for digits.
            if (!logLine.isEmpty())
                QTest::ignoreMessage(
                    logLine.startsWith("W:") ? QtWarningMsg : QtInfoMsg,
                    QRegularExpression("^" + QRegularExpression::escape(logLine.mid(2)).replace("\\%d", "\\d+") + "$"));
            CoreProbe core;
            Tap tap(&core);
            core.openStreamInterface();
            if (byteByByte) {
                for (const char c : input)
                    core.inputFromStream(QByteArray(1, c));
            } else {
                core.inputFromStream(input);
            }
            QCOMPARE(tap.receivePrompts(), reports);
            QList<int> gotSizes;
            for (const auto& log : tap.logs)
                gotSizes.append(log.second.size() / 3);
            QCOMPARE(gotSizes, sizes);
            QCOMPARE(int(core.received.size()), messages);
        }
    }

    void goodFrameCarriesItsPayload()
    {
        CoreProbe core;
        core.openStreamInterface();
        // The preamble inside the payload must not start a new frame, and the zero byte must not
        // end the text: the length alone decides. Type and transaction number are above 127 to
        // show that they are read as unsigned.
        const QByteArray payload = hex("00 5a a5 ff 01");
        core.inputFromStream(frame(0x95, 0xFE, payload));
        QCOMPARE(int(core.received.size()), 1);
        QCOMPARE(core.received[0].msgType(), 0x95);
        QCOMPARE(int(core.received[0].transactionId()), 0xFE);
        QCOMPARE(core.received[0].payload(), payload);
    }

    void incompleteFrameTimesOut()
    {
        CoreProbe core;
        Tap tap(&core);
        QCOMPARE(core.frameTimeout(), 200);
        core.openStreamInterface();
        const QByteArray bytes = frame(5, 7, "xyz");
        QElapsedTimer clock;
        clock.start();
        // Stops in the middle of the length field, so the parser cannot yet know how long the
        // frame will be.
        core.inputFromStream(bytes.left(5));

        QSignalSpy spy(&core, &UpppCore::logMessage);
        ZYR_TRY_VERIFY(spy.count() >= 1, 10000);
        // The time-out is 200 ms; 10 ms are left for the tolerance of the timer.
        QVERIFY(clock.elapsed() >= 190);
        QCOMPARE(tap.receivePrompts(), QStringList{ "McuHmi/err.timeout" });
        QCOMPARE(tap.logs[0].second, UpppCoreMsg::debugData(bytes.left(5)));

        // The late rest is junk, reported before the next frame.
        core.inputFromStream(bytes.mid(5));
        core.inputFromStream(frame(1, 2));
        QCOMPARE(tap.receivePrompts(), (QStringList{ "McuHmi/err.timeout", "McuHmi/trash.data", "McuHmi/msg" }));
        // The frame has 6 + 3 + 2 = 11 bytes, of which 5 went with the time-out and 6 are junk.
        QCOMPARE(tap.logs[1].second.size() / 3, bytes.size() - 5);
        QCOMPARE(int(core.received.size()), 1);
        QCOMPARE(core.received[0].msgType(), 1);
    }

    void lateBytesTimeOutEvenBeforeTheTimerEvent()
    {
        // The event loop does not run between the two halves, so only the monotonic
        // clock can tell that the frame is late.
        CoreProbe core;
        Tap tap(&core);
        core.setFrameTimeout(20);
        core.openStreamInterface();
        const QByteArray bytes = frame(5, 7);
        core.inputFromStream(bytes.left(3));
        QElapsedTimer clock;
        clock.start();
        // Waits without handling events. A waiting function of Qt Test would run the event loop
        // and let the timer report first.
        while (!clock.hasExpired(40)) { }
        core.inputFromStream(bytes.mid(3));
        QCOMPARE(tap.receivePrompts(), QStringList{ "McuHmi/err.timeout" });
        QCOMPARE(int(core.received.size()), 0);

        // And the timer itself does not report again.
        core.inputFromStream(frame(1, 1));
        QCOMPARE(tap.receivePrompts(), (QStringList{ "McuHmi/err.timeout", "McuHmi/trash.data", "McuHmi/msg" }));
        // Three times the time-out with the event loop running: a timer left active would add a
        // fourth report.
        QTest::qWait(60);
        QCOMPARE(tap.receivePrompts().size(), 3);
    }

    void streamModeOpensAndCloses()
    {
        CoreProbe core;
        Tap tap(&core);
        QVERIFY(!core.isOpen());
        // Input before opening is dropped without a report, and it is not kept for later either,
        // as the empty log shows.
        core.inputFromStream(frame(5, 7));
        QVERIFY(tap.logs.isEmpty());

        core.openStreamInterface();
        QVERIFY(core.isOpen());
        QVERIFY(core.isStreamMode());
        // The qualified call asks the serial port base class, which stays closed in stream mode
        // although the core counts as open.
        QVERIFY(!core.QSerialPort::isOpen());
        core.openStreamInterface();
        QVERIFY(core.isOpen());

        // close() in the middle of a frame keeps its bytes for the next report.
        core.inputFromStream(frame(5, 7).left(4));
        core.close();
        QVERIFY(!core.isOpen());
        // This whole frame is lost because the core is closed; only the 4 bytes from before
        // close() are still held.
        core.inputFromStream(frame(5, 7));
        QVERIFY(tap.logs.isEmpty());
        core.openStreamInterface();
        core.inputFromStream(frame(5, 7));
        QCOMPARE(tap.receivePrompts(), (QStringList{ "McuHmi/trash.data", "McuHmi/msg" }));
        QCOMPARE(tap.logs[0].second.size() / 3, 4);
        QCOMPARE(int(core.received.size()), 1);
    }

    void sendingInStreamModeEmitsOneFrame()
    {
        UpppCore core;
        Tap tap(&core);
        UpppCoreMsg msg;
        msg.setMsgType(4);
        msg.setTransactionId(9);
        msg << quint8(1);

        QVERIFY(!core.sendCoreMessage(msg)); // closed: logged, not sent
        QCOMPARE(tap.prompts(), QStringList{ "HmiMcu/msg" });
        QVERIFY(tap.sent.isEmpty());

        core.openStreamInterface();
        // In stream mode a frame leaves through a signal, which the tap collects, instead of being
        // written to a port.
        QVERIFY(core.sendCoreMessage(msg));
        QCOMPARE(tap.sent.size(), 1);
        QCOMPARE(tap.sent[0], frame(4, 9, hex("01")));
        QCOMPARE(tap.logs.last(), qMakePair(QString("HmiMcu/msg"), UpppCoreMsg::debugData(tap.sent[0])));

        // The base hook only complains.
        QTest::ignoreMessage(QtCriticalMsg, "UpppCore::processMessage() not overloaded");
        // Both directions use the same format, so the core's own frame serves as valid input and
        // reaches the hook.
        core.inputFromStream(tap.sent[0]);
    }

    void worksOnASerialPortToo()
    {
        Pty pty;
        QVERIFY(pty.open());
        const int master = pty.master;

        CoreProbe core;
        core.setPortName(pty.name);
        QVERIFY(core.open(QIODevice::ReadWrite));
        // The test holds the slave side open until the core has opened it too. Otherwise the
        // terminal would for a moment have no one at that end.
        pty.closeSlave();
        QVERIFY(core.isOpen());
        QVERIFY(!core.isStreamMode());

        const QByteArray in = frame(7, 3, hex("4b"));
        QCOMPARE(int(::write(master, in.constData(), size_t(in.size()))), in.size());
        QTRY_COMPARE(int(core.received.size()), 1);
        QCOMPARE(core.received[0].msgType(), 7);

        UpppCoreMsg msg;
        msg.setMsgType(1);
        msg.setTransactionId(3);
        QVERIFY(core.sendCoreMessage(msg));
        // The wait returns false when there was nothing left to write, so an empty buffer counts
        // as success as well.
        QVERIFY(core.waitForBytesWritten(1000) || core.bytesToWrite() == 0);
        QByteArray out;
        // Reads only when data is there, so the blocking read cannot stop the event loop the core
        // depends on. The frame may come in several pieces, which are joined in out.
        QSocketNotifier notifier(master, QSocketNotifier::Read);
        connect(&notifier, &QSocketNotifier::activated, this, [&] {
            char buf[64];
            const auto n = ::read(master, buf, sizeof buf);
            if (n > 0)
                out.append(buf, int(n));
        });
        QTRY_COMPARE(out, frame(1, 3));

        core.close();
        QVERIFY(!core.isOpen());
    }

private:
    // Low byte first, as on the wire: 0x29B1 becomes B1 29.
    static QByteArray crcBytes(const QByteArray& bytes)
    {
        const quint16 crc = crcOracle(bytes);
        QByteArray out;
        out.append(char(crc & 0xFF));
        out.append(char(crc >> 8));
        return out;
    }
};

// Gives the tests the event loop that the frame timer and the socket notifier need.
QTEST_GUILESS_MAIN(TstUpppCore)
#include "tst_upppcore.moc"
