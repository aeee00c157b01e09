/*
 * Checks the application layer on top of UpppLevel3: the byte layout of the messages that UpppMcu
 * builds, and the way it answers and decodes the ones it receives. The send functions return a
 * message and transmit nothing; it goes out once it is passed to queueMessage(). In the other
 * direction a frame given to inputFromStream() is checked for grant, type, length and value, then
 * answered with an ACK or NACK, and an accepted one is also reported by a signal. Larger tables
 * live in _data functions, whose rows feed the test of the same name.
 */
#include "UpppMcu.h"
#include "UpppTestSupport.h"

#include <QSignalSpy>
#include <QtTest>

using namespace UpppTest;

// Lets a whole message be a column of a test table, as the table stores its cells by meta type.
// The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(UpppLevel3Msg)

namespace {

// Answer frame the stack sent for a received message: -1 none, 1 ACK, 2 NACK.
struct Answer
{
    // The default values make an empty initializer mean that nothing was sent.
    int type = -1;
    int reason = -1;
};

// Looks at the last frame alone, so a caller that needs exactly one answer must check the number
// of frames itself. A payload that is not one byte long yields reason -1, which is the normal case
// for an ACK. The cast to quint8 keeps reasons above 127 from turning negative where char is
// signed.
Answer answerOf(const Tap& tap)
{
    if (tap.sent.isEmpty())
        return {};
    const Frame f = tap.lastFrame();
    return { f.type, f.payload.size() == 1 ? int(quint8(f.payload[0])) : -1 };
}

// Pads a text with zero bytes to a fixed field width. The text must not be longer than the width,
// as nothing here shortens it.
QByteArray field(const QByteArray& text, int size)
{
    return text + QByteArray(size - text.size(), '\0');
}

} // namespace

class TstUpppMcu : public QObject
{
    Q_OBJECT

private slots:
    // Pins down every byte on the wire together with the time-out, retry limit, repetition and
    // priority that the builder chooses. The HMI status is the one kind of message here with
    // repetition off and priority value 1; the others are repeated and have 0.
    void builderPayloadsAreByteExact_data()
    {
        QTest::addColumn<UpppLevel3Msg>("msg");
        QTest::addColumn<int>("type");
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<int>("timeout");
        QTest::addColumn<int>("maxRetry");
        QTest::addColumn<bool>("repeat");
        QTest::addColumn<int>("prio");

        // May go out of scope at the end of this function, since the table holds its own copies of
        // the messages.
        UpppMcu mcu;
        QTest::newRow("hmi status true") << mcu.sendHmiStatusMsg(true) << 0 << hex("01") << 500 << 3 << false << 1;
        QTest::newRow("hmi status false") << mcu.sendHmiStatusMsg(false) << 0 << hex("00") << 500 << 3 << false << 1;
        // A request is type 3 with one payload byte that names the wanted type: 05 asks for the
        // product id, which arrives as type 5, and 12 in hex asks for type 18.
        QTest::newRow("request status") << mcu.requestStatusMsg() << 3 << hex("00") << 500 << 3 << true << 0;
        QTest::newRow("request product id") << mcu.requestProductIdMsg() << 3 << hex("05") << 500 << 3 << true << 0;
        QTest::newRow("request motor temp") << mcu.requestMotorTempMsg() << 3 << hex("07") << 500 << 3 << true << 0;
        QTest::newRow("request board temp") << mcu.requestMcuBoardTempMsg() << 3 << hex("08") << 500 << 3 << true << 0;
        QTest::newRow("request motor info") << mcu.requestMotorInfoMsg() << 3 << hex("09") << 500 << 3 << true << 0;
        QTest::newRow("request dc bus") << mcu.requestMotorDcBusVoltageMsg() << 3 << hex("0a") << 500 << 3 << true << 0;
        QTest::newRow("request board type") << mcu.requestMcuBoardTypeMsg() << 3 << hex("12") << 500 << 3 << true << 0;
        QTest::newRow("motor start") << mcu.sendMotorActuationMsg(true) << 4 << hex("01") << 500 << 3 << true << 0;
        QTest::newRow("motor stop") << mcu.sendMotorActuationMsg(false) << 4 << hex("00") << 500 << 3 << true << 0;
        // Four 32-bit values, lowest byte first: 1200 is 0x04B0 and becomes b0 04 00 00. The last
        // argument has four different bytes, so any mix-up in the byte order would show.
        QTest::newRow("motor config") << mcu.sendMotorConfigMsg(1200, 1000, 300, 0x01020304) << 6
                                      << hex("b0 04 00 00 e8 03 00 00 2c 01 00 00 04 03 02 01") << 500 << 3 << true
                                      << 0;
        QTest::newRow("alarm none") << mcu.sendSimulateAlarmCodeMsg(
            UpppMcu::McuBoardTypeIpm230V, false, false, false, false, false, false, false, false, false, false, false)
                                    << 11 << hex("00 00") << 500 << 3 << true << 0;
        // The first byte is 08 + 20 + 10 = 38 in hex, from hopper, chamber and motor time-out. Its
        // three lowest bits are not alarms and stay clear. The other eight flags fill the second
        // byte.
        QTest::newRow("alarm all") << mcu.sendSimulateAlarmCodeMsg(UpppMcu::McuBoardTypeIpm230V, true, true, true, true,
                                                                   true, true, true, true, true, true, true)
                                   << 11 << hex("38 ff") << 500 << 3 << true << 0;
        // Two 32-bit values: 100 is 0x64 and 12800 is 0x3200. The update messages in this table
        // use longer time-outs than the usual 500 ms and allow 20 transmissions instead of 3.
        QTest::newRow("sw update start") << mcu.sendSwUpdateStartMsg(100, 12800) << 12 << hex("64 00 00 00 00 32 00 00")
                                         << 950 << 20 << true << 0;
        // The number 7 goes in front as four bytes, so 128 bytes of data give a payload of 132.
        QTest::newRow("sw update data") << mcu.sendSwUpdateDataMsg(7, QByteArray(128, char(0xC3))) << 13
                                        << hex("07 00 00 00") + QByteArray(128, char(0xC3)) << 750 << 20 << true << 0;
        QTest::newRow("sw update finish ok")
            << mcu.sendSwUpdateFinishMsg(true) << 14 << hex("01") << 950 << 20 << true << 0;
        QTest::newRow("sw update abort") << mcu.sendSwUpdateFinishMsg(false) << 14 << hex("00") << 950 << 20 << true
                                         << 0;
        QTest::newRow("sw update reject")
            << mcu.sendSwUpdateRejectMsg() << 15 << QByteArray() << 1000 << 20 << true << 0;
        QTest::newRow("mcu reset") << mcu.sendMcuResetMsg() << 16 << QByteArray() << 500 << 3 << true << 0;
        // 2500 is 0x09C4, sent lowest byte first in four bytes.
        QTest::newRow("timed run") << mcu.sendMotorTimedRunMsg(2500) << 17 << hex("c4 09 00 00") << 500 << 3 << true
                                   << 0;
        // A 16-bit value, lowest byte first, followed by one byte for each of the two flags.
        QTest::newRow("ktest ddd") << mcu.sendKtestDddValue(0x0302, true, false) << 149 << hex("02 03 01 00") << 500
                                   << 3 << true << 0;
        QTest::newRow("ktest result pass") << mcu.sendKtestResult(true) << 151 << hex("01") << 500 << 3 << true << 0;
        QTest::newRow("ktest result fail") << mcu.sendKtestResult(false) << 151 << hex("00") << 500 << 3 << true << 0;
        // Four text fields of 30, 10, 5 and 5 bytes, 50 in all, each filled up with zeros.
        QTest::newRow("ktest device info")
            << mcu.sendKtestDeviceInfo("H", "S", "K", "V") << 150
            << field("H", 30) + field("S", 10) + field("K", 5) + field("V", 5) << 500 << 3 << true << 0;
        // Texts that fill their fields exactly leave no zero between them, so a reader has to go
        // by the widths and cannot rely on a terminator.
        QTest::newRow("ktest device info exact")
            << mcu.sendKtestDeviceInfo(QString(30, 'h'), "0080E14217", "01.03", "1.2.3") << 150
            << QByteArray(30, 'h') + QByteArray("0080E14217") + QByteArray("01.03") + QByteArray("1.2.3") << 500 << 3
            << true << 0;
        // A longer text goes whole and the fields after it move.
        QTest::newRow("ktest device info long serial")
            << mcu.sendKtestDeviceInfo("H", "0080E1421705", "01.03", "V") << 150
            << field("H", 30) + QByteArray("0080E1421705") + QByteArray("01.03") + field("V", 5) << 500 << 3 << true
            << 0;
        // With every text too long nothing is padded: 40 + 15 + 7 + 8 gives 70 bytes instead of
        // 50.
        QTest::newRow("ktest device info long")
            << mcu.sendKtestDeviceInfo(QString(40, 'h'), "SERIAL-NUMBER-1", "1.2.345", "10.20.30") << 150
            << QByteArray(40, 'h') + QByteArray("SERIAL-NUMBER-1") + QByteArray("1.2.345") + QByteArray("10.20.30")
            << 500 << 3 << true << 0;
        // Texts are sent as Latin-1, one byte per character: the accented letter becomes e9, and
        // the euro sign, which Latin-1 lacks, becomes a question mark. A null string gives a field
        // of zeros.
        QTest::newRow("ktest device info latin1")
            << mcu.sendKtestDeviceInfo(QString::fromUtf8("Rev\u00e9"), QString(), QString::fromUtf8("\u20ac"), "12345")
            << 150 << field("Rev\xe9", 30) + field("", 10) + field("?", 5) + QByteArray("12345") << 500 << 3 << true
            << 0;
    }

    void builderPayloadsAreByteExact()
    {
        QFETCH(UpppLevel3Msg, msg);
        QFETCH(int, type);
        QFETCH(QByteArray, payload);
        QFETCH(int, timeout);
        QFETCH(int, maxRetry);
        QFETCH(bool, repeat);
        QFETCH(int, prio);
        QCOMPARE(msg.msgType(), type);
        // Compared as spaced hex text, so that a mismatch can be read byte by byte in the test
        // output.
        QCOMPARE(msg.payload().toHex(' '), payload.toHex(' '));
        QCOMPARE(msg.timeout(), timeout);
        QCOMPARE(msg.maxRetryCnt(), maxRetry);
        QCOMPARE(msg.repeatSend(), repeat);
        QCOMPARE(int(msg.prioIndex()), prio);
        QCOMPARE(msg.retryCnt(), 0);
    }

    // Flags are numbered by their position in the builder's argument list, which is not quite the
    // bit order: flag 1 sets 20 and flag 2 sets 10 in the first byte. Flags 3 to 10 set bit flag -
    // 3 of the second byte, so flag 7 sets bit 4, which is 10 in hex.
    void simulatedAlarmFlagsMapToTheStatusBits_data()
    {
        QTest::addColumn<int>("flag");
        QTest::addColumn<QByteArray>("payload");
        QTest::newRow("hopper dismounted") << 0 << hex("08 00");
        QTest::newRow("grinder chamber open") << 1 << hex("20 00");
        QTest::newRow("motor timeout") << 2 << hex("10 00");
        QTest::newRow("board over temp") << 3 << hex("00 01");
        QTest::newRow("dc over current") << 4 << hex("00 02");
        QTest::newRow("ac/dc over voltage") << 5 << hex("00 04");
        QTest::newRow("ac/dc under voltage") << 6 << hex("00 08");
        QTest::newRow("hall sensor") << 7 << hex("00 10");
        QTest::newRow("current sensor") << 8 << hex("00 20");
        QTest::newRow("rotor locked") << 9 << hex("00 40");
        QTest::newRow("motor over temp") << 10 << hex("00 80");
    }

    void simulatedAlarmFlagsMapToTheStatusBits()
    {
        QFETCH(int, flag);
        QFETCH(QByteArray, payload);
        // One entry for each of the eleven alarm arguments. With a single one set, the whole
        // payload is compared, so a flag that also touched a second bit would be noticed.
        bool f[11] = {};
        f[flag] = true;
        UpppMcu mcu;
        const UpppLevel3Msg msg = mcu.sendSimulateAlarmCodeMsg(UpppMcu::McuBoardTypeVondrel110VUL, f[0], f[1], f[2],
                                                               f[3], f[4], f[5], f[6], f[7], f[8], f[9], f[10]);
        QCOMPARE(msg.payload().toHex(' '), payload.toHex(' '));
    }

    // The answer is 1 for ACK, 2 for NACK and -1 for none, and the reason counts for a NACK only.
    // An expected log line starts with W: for a warning or I: for information. The NACK reasons
    // seen here are 1 for a value out of range, 3 for an unknown type, 4 for a wrong length, 5 for
    // a type that only the HMI sends, and 99 for a test step that is not handled.
    void receiveDispatchAndNackReasons_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<bool>("granted");
        QTest::addColumn<int>("answer");
        QTest::addColumn<int>("reason");
        QTest::addColumn<QString>("signal");
        QTest::addColumn<QString>("logLine");

        const QString none;
        QTest::newRow("status granted") << 0 << hex("01 00") << true << 1 << -1 << "mcuStatusReceived" << none;
        // The status is the one data message that is accepted before the grant; the others are
        // then dropped without answer or signal.
        QTest::newRow("status while not granted")
            << 0 << hex("01 00") << false << 1 << -1 << "mcuStatusReceived" << none;
        // The length of a status is checked without the grant too, and a wrong one is answered.
        QTest::newRow("status 3 bytes") << 0 << hex("01 00 00") << false << 2 << 4 << none
                                        << "W:UpppMcu::processMcuStatus() receive invalid payload length 3";
        QTest::newRow("product id") << 5 << QByteArray(80, 'a') << true << 1 << -1 << "productIdReceived" << none;
        QTest::newRow("product id 79 bytes") << 5 << QByteArray(79, 'a') << true << 2 << 4 << none
                                             << "W:UpppMcu::processProductId() receive invalid payload length 79";
        QTest::newRow("product id not granted") << 5 << QByteArray(80, 'a') << false << -1 << -1 << none << none;
        QTest::newRow("motor temp") << 7 << hex("50") << true << 1 << -1 << "motorTempReceived" << none;
        QTest::newRow("motor temp 2 bytes") << 7 << hex("50 00") << true << 2 << 4 << none
                                            << "W:UpppMcu::processMotorTemp() receive invalid payload length 2";
        QTest::newRow("motor temp not granted") << 7 << hex("50") << false << -1 << -1 << none << none;
        QTest::newRow("board temp") << 8 << hex("50") << true << 1 << -1 << "mcuBoardTempReceived" << none;
        QTest::newRow("board temp empty") << 8 << QByteArray() << true << 2 << 4 << none
                                          << "W:UpppMcu::processMcuBoardTemp() receive invalid payload length 0";
        QTest::newRow("motor info") << 9 << hex("10 27 dc 05") << true << 1 << -1 << "motorInfoReceived" << none;
        QTest::newRow("motor info not granted") << 9 << hex("10 27 dc 05") << false << -1 << -1 << none << none;
        QTest::newRow("motor info 3 bytes") << 9 << hex("10 27 dc") << true << 2 << 4 << none
                                            << "W:UpppMcu::processMotorInfo() receive invalid payload length 3";
        QTest::newRow("dc bus") << 10 << hex("36 01") << true << 1 << -1 << "motorDcBusVoltageReceived" << none;
        QTest::newRow("dc bus 1 byte") << 10 << hex("36") << true << 2 << 4 << none
                                       << "W:UpppMcu::processMotorDcBusVoltage() receive invalid payload length 1";
        QTest::newRow("board type 2") << 18 << hex("02") << true << 1 << -1 << "mcuBoardTypeReceived" << none;
        // Valid board types run from 1 to 3, so 0 and 4 test both edges. The length is right in
        // these rows, hence reason 1 and not 4.
        QTest::newRow("board type 0") << 18 << hex("00") << true << 2 << 1 << none << none;
        QTest::newRow("board type 4") << 18 << hex("04") << true << 2 << 1 << none << none;
        QTest::newRow("board type 2 bytes") << 18 << hex("02 00") << true << 2 << 4 << none
                                            << "W:UpppMcu::processMcuBoardType() receive invalid payload length 2";
        QTest::newRow("board type not granted") << 18 << hex("02") << false << -1 << -1 << none << none;
        QTest::newRow("test step 1") << 153 << hex("01") << true << 1 << -1 << "ktestStepReceived"
                                     << "I:UpppMcu::processKtestStep() nTestStep=1";
        // Of the steps tried here, 1 is accepted and 0, 5 and 15 are refused with reason 99.
        QTest::newRow("test step 0") << 153 << hex("00") << true << 2 << 99 << none
                                     << "I:UpppMcu::processKtestStep() nTestStep=0";
        QTest::newRow("test step 5") << 153 << hex("05") << true << 2 << 99 << none
                                     << "I:UpppMcu::processKtestStep() nTestStep=5";
        QTest::newRow("test step 15") << 153 << hex("0f") << true << 2 << 99 << none
                                      << "I:UpppMcu::processKtestStep() nTestStep=15";
        // From this row on the step is logged but gets neither answer nor signal, so the sender
        // hears nothing. 15 and 16 lie on either side of this boundary.
        QTest::newRow("test step 16") << 153 << hex("10") << true << -1 << -1 << none
                                      << "I:UpppMcu::processKtestStep() nTestStep=16";
        QTest::newRow("test step 255") << 153 << hex("ff") << true << -1 << -1 << none
                                       << "I:UpppMcu::processKtestStep() nTestStep=255";
        QTest::newRow("test step 2 bytes") << 153 << hex("01 00") << true << 2 << 4 << none
                                           << "W:UpppMcu::processKtestStep() receive invalid payload length 2";
        // The grant is tested before the step is looked at, so not even the log line appears.
        QTest::newRow("test step not granted") << 153 << hex("01") << false << -1 << -1 << none << none;
        // These types are refused with reason 5 even though the grant is off, unlike the data
        // messages, which are ignored in that state.
        for (const int hmiOnly : { 4, 6, 11, 12, 13, 14, 15, 16, 17 }) {
            QTest::addRow("hmi-only type %d", hmiOnly)
                << hmiOnly << hex("00") << false << 2 << 5 << none
                << QString("W:UpppMcu::processLevel3Message() receive unsupported message %1").arg(hmiOnly);
        }
        // 149, 150 and 151 are types that UpppMcu itself builds and sends; arriving from the other
        // side they count as invalid.
        for (const int invalid : { 19, 147, 148, 149, 150, 151, 152, 154, 200, 255 }) {
            QTest::addRow("invalid type %d", invalid)
                << invalid << hex("00") << true << 2 << 3 << none
                << QString("W:UpppMcu::processLevel3Message() receive invalid message type %1").arg(invalid);
        }
    }

    void receiveDispatchAndNackReasons()
    {
        QFETCH(int, type);
        QFETCH(QByteArray, payload);
        QFETCH(bool, granted);
        QFETCH(int, answer);
        QFETCH(int, reason);
        QFETCH(QString, signal);
        QFETCH(QString, logLine);

        UpppMcu mcu;
        Tap tap(&mcu);
        mcu.openStreamInterface();
        mcu.setReplyGranted(granted);

        // Collects the names of the signals that fire, so that the comparison at the end catches
        // an unexpected signal as well as a missing one. The receivers take no arguments because
        // the values are checked in other tests.
        QStringList emitted;
        connect(&mcu, &UpppMcu::mcuStatusReceived, this, [&] { emitted << "mcuStatusReceived"; });
        connect(&mcu, &UpppMcu::productIdReceived, this, [&] { emitted << "productIdReceived"; });
        connect(&mcu, &UpppMcu::motorTempReceived, this, [&] { emitted << "motorTempReceived"; });
        connect(&mcu, &UpppMcu::mcuBoardTempReceived, this, [&] { emitted << "mcuBoardTempReceived"; });
        connect(&mcu, &UpppMcu::motorInfoReceived, this, [&] { emitted << "motorInfoReceived"; });
        connect(&mcu, &UpppMcu::motorDcBusVoltageReceived, this, [&] { emitted << "motorDcBusVoltageReceived"; });
        connect(&mcu, &UpppMcu::mcuBoardTypeReceived, this, [&] { emitted << "mcuBoardTypeReceived"; });
        connect(&mcu, &UpppMcu::ktestStepReceived, this, [&] { emitted << "ktestStepReceived"; });
        // The first two characters choose the severity and are cut off before the text is matched.
        if (!logLine.isEmpty())
            QTest::ignoreMessage(logLine.startsWith("W:") ? QtWarningMsg : QtInfoMsg,
                                 logLine.mid(2).toUtf8().constData());
        mcu.inputFromStream(frame(type, 0x5B, payload));

        const Answer got = answerOf(tap);
        QCOMPARE(got.type, answer);
        if (answer == 2)
            QCOMPARE(got.reason, reason);
        // One received frame leads to one answer, and the answer repeats the id it arrived with.
        if (answer > 0) {
            QCOMPARE(tap.sent.size(), 1);
            QCOMPARE(tap.lastFrame().id, 0x5B);
        }
        QCOMPARE(emitted, signal.isEmpty() ? QStringList() : QStringList{ signal });
        // An answer expects no reply of its own, so it must not occupy the place of the message in
        // progress.
        QVERIFY(!mcu.isServerMsgInProgress());
    }

    // By the time a receiver runs, the ACK has already been sent, so a receiver that takes long
    // does not delay it and cannot turn it into a NACK either. The start value of -1 makes the
    // test fail if the signal never comes.
    void answerGoesOutBeforeTheSignal()
    {
        UpppMcu mcu;
        Tap tap(&mcu);
        mcu.openStreamInterface();
        mcu.setReplyGranted(true);
        int sentAtSignal = -1;
        connect(&mcu, &UpppMcu::motorTempReceived, this, [&] { sentAtSignal = tap.sent.size(); });
        mcu.inputFromStream(frame(7, 3, hex("00")));
        QCOMPARE(sentAtSignal, 1);
        QCOMPARE(tap.lastFrame().type, 1);
    }

    void statusFlagsAreDecoded_data()
    {
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<QVector<bool>>("flags");
        // The signal has 14 flags: six from the first byte and eight from the second. The two
        // highest bits of the first byte are ignored, which the row with c0 shows.
        const QVector<bool> allFalse(14, false);
        QTest::newRow("all set") << hex("3f ff") << QVector<bool>(14, true);
        QTest::newRow("unused bits only") << hex("c0 00") << allFalse;
        // Order of the signal: alive, running, simulation, hopper, chamber, timeout, then byte 1 bits 0..7.
        const struct
        {
            const char* name;
            const char* bytes;
            // The position in the signal, not the bit number. The two differ for chamber open,
            // which is bit 5 but argument 4, and for motor time-out, which is bit 4 but argument
            // 5.
            int index;
        } single[] = {
            { "alive", "01 00", 0 },           { "motor running", "02 00", 1 },
            { "simulation", "04 00", 2 },      { "hopper dismounted", "08 00", 3 },
            { "motor timeout", "10 00", 5 },   { "chamber open", "20 00", 4 },
            { "board over temp", "00 01", 6 }, { "dc over current", "00 02", 7 },
            { "over voltage", "00 04", 8 },    { "under voltage", "00 08", 9 },
            { "hall sensor", "00 10", 10 },    { "current sensor", "00 20", 11 },
            { "rotor locked", "00 40", 12 },   { "motor over temp", "00 80", 13 },
        };
        for (const auto& s : single) {
            QVector<bool> flags = allFalse;
            flags[s.index] = true;
            QTest::newRow(s.name) << hex(s.bytes) << flags;
        }
    }

    // No grant is set here, since a status is processed without one.
    void statusFlagsAreDecoded()
    {
        QFETCH(QByteArray, payload);
        QFETCH(QVector<bool>, flags);
        UpppMcu mcu;
        mcu.openStreamInterface();
        QSignalSpy spy(&mcu, &UpppMcu::mcuStatusReceived);
        mcu.inputFromStream(frame(0, 1, payload));
        QCOMPARE(spy.size(), 1);
        QVector<bool> got;
        // Goes through all arguments of the signal, so the comparison also fails if their number
        // changes.
        for (const auto& v : spy[0])
            got.append(v.toBool());
        QCOMPARE(got, flags);
    }

    // In 02 c0 the first byte sets motor running, and the top two bits of the second set rotor
    // locked and motor over-temperature. The alive flag is printed even when it is false, while
    // the other flags that are clear are left out. Ids are printed in hex.
    void statusDebugLineNamesTheSetFlags()
    {
        UpppMcu mcu;
        mcu.openStreamInterface();
        mcu.setDebugLevel(4);
        QTest::ignoreMessage(QtDebugMsg,
                             "UpppMcu::processMcuStatus() transactionId=1a bAlive=false "
                             "bMotorRunning=1 bMotorOverTemp=1 bRotorLocked=1");
        QTest::ignoreMessage(QtDebugMsg, "UpppMcu::sendAck() u8TransactionId=1a");
        // The pattern covers the start of the ACK frame, with type 01 and id 1a after the two
        // leading bytes. It is left open at the end, so the remaining bytes are not fixed here.
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression("^Send/msg 5a a5 01 1a 00 00 "));
        mcu.inputFromStream(frame(0, 0x1A, hex("02 c0")));
    }

    void dataValuesAreDecoded()
    {
        UpppMcu mcu;
        mcu.openStreamInterface();
        mcu.setReplyGranted(true);
        QSignalSpy motorTemp(&mcu, &UpppMcu::motorTempReceived);
        QSignalSpy boardTemp(&mcu, &UpppMcu::mcuBoardTempReceived);
        QSignalSpy info(&mcu, &UpppMcu::motorInfoReceived);
        QSignalSpy voltage(&mcu, &UpppMcu::motorDcBusVoltageReceived);
        QSignalSpy boardType(&mcu, &UpppMcu::mcuBoardTypeReceived);

        // Temperatures are sent as an unsigned byte with an offset of 50: 00 means -50, ff is 255
        // and means 205, and 46 in hex is 70 and means 20. Read as a signed byte, ff would give
        // -51 instead. The three frames arrive in one chunk and are handled in order.
        mcu.inputFromStream(frame(7, 1, hex("00")) + frame(7, 2, hex("ff")) + frame(8, 3, hex("46")));
        QCOMPARE(motorTemp.size(), 2);
        QCOMPARE(motorTemp[0].at(0).toInt(), -50);
        QCOMPARE(motorTemp[1].at(0).toInt(), 205);
        QCOMPARE(boardTemp[0].at(0).toInt(), 20);

        // 16-bit values come lowest byte first: 10 27 is 0x2710, which is 10000, and dc 05 is
        // 0x05DC, which is 1500. ff ff must give 65535, which shows that the value is unsigned.
        mcu.inputFromStream(frame(9, 4, hex("10 27 dc 05")) + frame(10, 5, hex("ff ff")));
        QCOMPARE(info[0].at(0).value<ushort>(), ushort(10000));
        QCOMPARE(info[0].at(1).value<ushort>(), ushort(1500));
        QCOMPARE(voltage[0].at(0).value<ushort>(), ushort(65535));

        // The ids run from 6 to 8, so they carry on after those used above.
        for (const int type : { 1, 2, 3 })
            mcu.inputFromStream(frame(18, quint8(5 + type), QByteArray(1, char(type))));
        QCOMPARE(boardType.size(), 3);
        QCOMPARE(boardType[0].at(0).value<UpppMcu::tMcuBoardType>(), UpppMcu::McuBoardTypeIpm230V);
        QCOMPARE(boardType[1].at(0).value<UpppMcu::tMcuBoardType>(), UpppMcu::McuBoardTypeIpm110VUL);
        QCOMPARE(boardType[2].at(0).value<UpppMcu::tMcuBoardType>(), UpppMcu::McuBoardTypeVondrel110VUL);
    }

    // The payload is four text fields of 20 bytes each, which makes the 80 bytes that the length
    // check demands.
    void productIdFieldsEndAtTheFirstZero()
    {
        UpppMcu mcu;
        mcu.openStreamInterface();
        mcu.setReplyGranted(true);
        QSignalSpy spy(&mcu, &UpppMcu::productIdReceived);
        const QByteArray payload
            = field("ABC", 20) + QByteArray("0123456789ABCDEFGHIJ") + field(" v1 \0x", 20) + field("S\xc3\xa9", 20);
        QCOMPARE(payload.size(), 80);
        mcu.inputFromStream(frame(5, 1, payload));
        QCOMPARE(spy.size(), 1);
        QCOMPARE(spy[0].at(0).toString(), QString("ABC"));
        // This text fills all 20 bytes and has no zero at its end, so it must stop at the field
        // boundary and not run on into the next field.
        QCOMPARE(spy[0].at(1).toString(), QString("0123456789ABCDEFGHIJ"));
        QCOMPARE(spy[0].at(2).toString(), QString(" v1 ")); // no trimming here
        // Received texts are read as UTF-8, so the bytes c3 a9 become one character. The device
        // info that is sent uses Latin-1, so the two directions do not share an encoding.
        QCOMPARE(spy[0].at(3).toString(), QString::fromUtf8("S\u00e9"));
    }

    void testStepOneIsReportedEveryTime()
    {
        // The client repeats the step until the board switches; acting once is the receiver's part.
        UpppMcu mcu;
        Tap tap(&mcu);
        mcu.openStreamInterface();
        mcu.setReplyGranted(true);
        QSignalSpy spy(&mcu, &UpppMcu::ktestStepReceived);
        // One registration covers one occurrence of the line, so two received steps need two.
        for (int i = 0; i < 2; ++i)
            QTest::ignoreMessage(QtInfoMsg, "UpppMcu::processKtestStep() nTestStep=1");
        // The two frames have different ids, and each one gets its own ACK and its own signal.
        mcu.inputFromStream(frame(153, 1, hex("01")) + frame(153, 2, hex("01")));
        QCOMPARE(spy.size(), 2);
        QCOMPARE(spy[0].at(0).value<UpppMcu::tTestStep>(), UpppMcu::TestStepSwitchToKtest);
        QCOMPARE(tap.frames().size(), 2);
        QCOMPARE(tap.frames()[1].type, 1);
        QCOMPARE(tap.frames()[1].id, 2);
    }

    // Ties both halves together: the builder leaves the id open, and the queue gives the message
    // id 1 and puts it on the wire. An acknowledgement with that id then reports success, just as
    // for a message built by hand.
    void builtMessagesTravelThroughTheQueue()
    {
        UpppMcu mcu;
        Tap tap(&mcu);
        QSignalSpy finished(&mcu, &UpppLevel3::messageInProgressFinished);
        mcu.openStreamInterface();
        mcu.setReplyGranted(true);
        mcu.queueMessage(mcu.sendMotorConfigMsg(1200, 1000, 300, 300));
        QCOMPARE(tap.sent.size(), 1);
        QCOMPARE(tap.sent[0], frame(6, 1, hex("b0 04 00 00 e8 03 00 00 2c 01 00 00 2c 01 00 00")));
        mcu.inputFromStream(frame(1, 1));
        QCOMPARE(finished.size(), 1);
        QVERIFY(finished[0].at(2).toBool());
    }

    // Destroying the stack fails the message in flight first and then the one that was waiting.
    // Receivers are therefore called while the object is being destroyed, so they should not count
    // on using it.
    void destructionFailsWhatIsStillWaiting()
    {
        // Declared outside the inner block because it is still written to while mcu is being
        // destroyed at the end of that block.
        QList<int> outcomes;
        {
            UpppMcu mcu;
            mcu.openStreamInterface();
            mcu.setReplyGranted(true);
            // The sign records the result: a failed message is stored as its negative type. This
            // would not work for type 0, which has no negative, so the test uses types 16 and 17.
            connect(&mcu, &UpppLevel3::messageInProgressFinished, this,
                    [&](int type, uchar, bool success) { outcomes.append(success ? type : -type); });
            mcu.queueMessage(mcu.sendMcuResetMsg());
            mcu.queueMessage(mcu.sendMotorTimedRunMsg(10));
        }
        QCOMPARE(outcomes, (QList<int>{ -16, -17 }));
    }
};

QTEST_GUILESS_MAIN(TstUpppMcu)
#include "tst_upppmcu.moc"
