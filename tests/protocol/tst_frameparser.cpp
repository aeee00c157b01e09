/*
 * Checks the frame writer and the stream parser against each other and against bytes fixed by
 * hand. Small helpers turn a payload into the bytes of a whole frame, or build and damage frames.
 * Byte vectors pin the wire layout and the CRC; the parse table then feeds chunks to one
 * Deserializer per row and compares, after each call, the result, the bytes left in its buffer
 * and, where a frame is expected, its message counter. Later tests cover the length bound, a
 * replaced checksum and flushing.
 */
#include "Deserializer.h"
#include "EspCrc32.h"
#include "MessageFrame.h"
#include "Serializer.h"
#include "WireBuilder.h"

#include <QtTest>

#include <functional>

using namespace ZyrProtocol;
using namespace ZyrProtocol::Payload;

namespace {

// Takes ownership of payload through the unique_ptr, so callers pass a fresh object and never
// delete it. Null is allowed and gives a frame whose payload is the single type byte 0. The
// serializer fills in preamble, length and CRC.
QByteArray frameBytes(DriverId driver, quint32 counter, quint8 repeat, MessagePayload* payload)
{
    MessageFrame frame;
    frame.driverId().setValue(driver);
    frame.msgCounter().setValue(counter);
    frame.repeatCounter().setValue(repeat);
    frame.payloadRef().setValue(std::unique_ptr<MessagePayload>(payload));
    Serializer serializer;
    serializer.serialize(frame);
    return serializer.serializedData();
}

// The payload part of a frame: type byte and fields.
QByteArray payloadBytes(MessagePayload* payload)
{
    const QByteArray frame = frameBytes(DriverId::System, 0, 0, payload);
    // 14 bytes come before the payload: preamble 4, length 4, driver 1, counter 4, repeat counter
    // 1. With the 4 CRC bytes at the end that makes 18, so a 19-byte Ping frame leaves just its
    // type byte.
    return frame.mid(14, frame.size() - 18);
}

quint32 crcOf(const QByteArray& bytes, quint32 start = 0)
{
    return esp_rom_crc32_be(start, reinterpret_cast<const quint8*>(bytes.constData()), quint32(bytes.size()));
}

// The CRC one bit at a time, straight from its definition: an oracle for the table code.
quint32 bitwiseCrc(const QByteArray& bytes)
{
    // The register starts with all bits set and is complemented at the end. Each byte enters at
    // the top and bits leave from the top, so this is the non-reflected form of the polynomial
    // 0x04C11DB7.
    quint32 c = 0xFFFFFFFFu;
    for (const char byte : bytes) {
        c ^= quint32(quint8(byte)) << 24;
        for (int bit = 0; bit < 8; ++bit)
            c = (c & 0x80000000u) ? (c << 1) ^ 0x04C11DB7u : (c << 1);
    }
    return ~c;
}

QByteArray bigEndian(quint32 v)
{
    // Padding to eight digits keeps leading zeros: 0x1234 becomes 00001234 and so four bytes,
    // where the bare number would give two.
    return QByteArray::fromHex(QByteArray::number(v, 16).rightJustified(8, '0'));
}

// A frame written by hand: preamble, the given length field, body and a CRC
// (correct unless told otherwise).
QByteArray rawFrame(quint32 length, const QByteArray& body, bool correctCrc = true)
{
    // The length is written as given, not computed from body, so the two can be made to disagree.
    // The CRC covers everything before it, preamble and length included; flipping its lowest bit
    // is enough to make it wrong.
    QByteArray bytes = WireBuilder().u32(MessageFrame::PreambleValue).u32(length).bytes() + body;
    return bytes + WireBuilder().u32(crcOf(bytes) ^ (correctCrc ? 0u : 1u)).bytes();
}

QByteArray ping()
{
    return frameBytes(DriverId::System, 1, 0, new Ping);
}

QByteArray ack()
{
    return frameBytes(DriverId::At24c16, 7, 0, new Ack);
}

QByteArray withFlippedByte(QByteArray bytes, int index)
{
    bytes[index] = char(bytes.at(index) ^ 0x01);
    return bytes;
}

// Contains no A5, the first byte of the preamble on the wire, so the junk itself can't begin a
// frame.
const QByteArray Junk = QByteArray::fromHex("0102030405060708");

} // namespace

// One parseData() call in a parse row: the bytes added before it and what must hold after it. An
// empty add parses again what the earlier steps left in the buffer.
struct Step
{
    QByteArray add;
    Deserializer::ParseResult result;
    int remaining;
    int msgCounter; // -1: no frame to look at
};
using Steps = QVector<Step>;
using Producer = std::function<QByteArray()>;
Q_DECLARE_METATYPE(Steps)
Q_DECLARE_METATYPE(Producer)

class TstFrameParser : public QObject
{
    Q_OBJECT

private slots:
    void byteVectors_data()
    {
        QTest::addColumn<Producer>("produce");
        QTest::addColumn<QByteArray>("expected");

        // 0x13 is 19, the size of the whole frame from preamble to CRC. Then follow driver 1,
        // counter 1, repeat counter 0, payload type 3 and the CRC 0x3E3FAF98, low byte first.
        QTest::newRow("Ping frame") << Producer(ping)
                                    << QByteArray::fromHex("A55AA55A 13000000 01 01000000 00 03 98AF3F3E");
        QTest::newRow("Ack frame") << Producer(ack)
                                   << QByteArray::fromHex("A55AA55A 13000000 04 07000000 00 01 046E861B");
        QTest::newRow("CRC check value") << Producer([] { return bigEndian(crcOf("123456789")); })
                                         << QByteArray::fromHex("FC891918");
        QTest::newRow("CRC continued over two pieces")
            << Producer([] { return bigEndian(crcOf("56789", crcOf("1234"))); }) << QByteArray::fromHex("FC891918");
        QTest::newRow("CRC of nothing keeps its start")
            << Producer([] { return bigEndian(esp_rom_crc32_be(0xDEADBEEF, nullptr, 0)); })
            << QByteArray::fromHex("DEADBEEF");
        QTest::newRow("Nack payload") << Producer([] {
            auto* nack = new Nack;
            nack->nackReason().setValue(Nack::CrcError);
            return payloadBytes(nack);
        }) << QByteArray::fromHex("0201");
        QTest::newRow("PwmSetDuty payload") << Producer([] {
            auto* duty = new PwmSetDuty;
            duty->pwmDuty().setValue(200);
            return payloadBytes(duty);
        }) << QByteArray::fromHex("12 C8000000");
        QTest::newRow("StepperMotorStart payload") << Producer([] {
            auto* start = new StepperMotorStart;
            start->direction().setValue(true);
            start->startFrequency().setValue(500);
            start->runFrequency().setValue(1000);
            start->rampFreqPerStep().setValue(5);
            return payloadBytes(start);
        }) << QByteArray::fromHex("13 01 F4010000 E8030000 05000000");
        QTest::newRow("HostInfo payload, empty strings")
            << Producer([] { return payloadBytes(new HostInfo); }) << QByteArray::fromHex("28 0000 0000 0000");
        QTest::newRow("FileUploadStop payload") << Producer([] {
            auto* stop = new FileUploadStop;
            stop->stopReason().setValue(FileUploadStop::Finished);
            stop->transferedSize().setValue(1000);
            return payloadBytes(stop);
        }) << QByteArray::fromHex("23 01 E8030000");
        // Fields left unset are written as zeros, and the two set values have distinct bytes, so a
        // field that moves or is written in the wrong byte order shows up.
        QTest::newRow("DcHallStatus field block") << Producer([] {
            auto* status = new DcHallStatus;
            status->motorRunTime().setValue(0x1122334455667788ull);
            status->stepCounter().setValue(0xAABBCCDD);
            return payloadBytes(status);
        }) << QByteArray::fromHex("0C 000000 8877665544332211 00 DDCCBBAA");
        QTest::newRow("no payload writes type 0")
            << Producer([] { return payloadBytes(nullptr); }) << QByteArray::fromHex("00");
    }

    void byteVectors()
    {
        QFETCH(Producer, produce);
        QFETCH(QByteArray, expected);
        QCOMPARE(produce().toHex(' '), expected.toHex(' '));
    }

    // Every length around the eight-byte blocks, at every alignment, and one large buffer.
    void crcMatchesItsDefinition()
    {
        QByteArray data(65536 + 7, Qt::Uninitialized);
        // A xorshift generator with a fixed seed: the data looks random but is the same in each
        // run. The seed must not be 0, since the shifts would then yield 0 for good.
        quint32 x = 2463534242u;
        for (char& byte : data) {
            x ^= x << 13, x ^= x >> 17, x ^= x << 5;
            byte = char(x);
        }
        for (int offset = 0; offset < 8; ++offset)
            for (int length = 0; length <= 40; ++length) {
                const QByteArray piece = data.mid(offset, length);
                QCOMPARE(crcOf(piece), bitwiseCrc(piece));
            }
        QCOMPARE(crcOf(data.mid(3)), bitwiseCrc(data.mid(3)));
        // 4099 is 8 * 512 + 3, so the first piece ends inside an eight-byte block and the second
        // must carry on from there.
        QCOMPARE(crcOf(data.mid(4099), crcOf(data.left(4099))), bitwiseCrc(data));
    }

    void serializerFillsInTheFrame()
    {
        MessageFrame frame;
        frame.driverId().setValue(DriverId::System);
        frame.msgCounter().setValue(1);
        frame.payloadRef().setValue(std::make_unique<Ping>());
        frame.crc32().setValue(0x12345678); // stale value from an earlier use
        Serializer serializer;
        serializer.serialize(frame);
        QCOMPARE(frame.preamble().value(), 0x5AA55AA5u);
        QCOMPARE(frame.length().value(), 19u);
        QCOMPARE(frame.crc32().value(), 0x3E3FAF98u);
        QCOMPARE(frame.serializedData(), serializer.serializedData());
        QCOMPARE(serializer.serializedData(), ping());
        QCOMPARE(frame.payloadRef().payloadType(), PayloadType::Ping);
        frame.payloadRef().setValue(nullptr);
        QCOMPARE(frame.payloadRef().payloadType(), PayloadType::None);
        QCOMPARE(frame.payloadRef().size(), 1u);
    }

    void feedingByteByByte_data()
    {
        QTest::addColumn<QByteArray>("frame");
        QTest::addColumn<int>("counter");
        QTest::newRow("Ping") << ping() << 1;
        QTest::newRow("Ack") << ack() << 7;
    }

    void feedingByteByByte()
    {
        QFETCH(QByteArray, frame);
        QFETCH(int, counter);
        Deserializer deserializer;
        // Up to four bytes the parser reports no frame, even with the preamble complete. From the
        // fifth byte it waits for the rest, and only the last byte makes the frame valid: for a
        // Ping that is calls 1 to 4, 5 to 18 and 19.
        for (int i = 0; i < frame.size(); ++i) {
            deserializer.addStreamData(frame.mid(i, 1));
            const Deserializer::ParseResult expected = i < 4 ? Deserializer::NoFrame
                : i < frame.size() - 1                       ? Deserializer::Incomplete
                                                             : Deserializer::Valid;
            QCOMPARE(deserializer.parseData(), expected);
        }
        QVERIFY(!deserializer.hasData());
        QCOMPARE(int(deserializer.messageFrame().msgCounter().value()), counter);
    }

    void parse_data()
    {
        QTest::addColumn<Steps>("steps");
        QTest::addColumn<QStringList>("warnings");

        const QByteArray p = ping();
        const QByteArray a = ack();
        // 18 is the index of the last CRC byte, so all the fields still decode and just the
        // checksum fails.
        const QByteArray badPing = withFlippedByte(p, 18);
        using R = Deserializer;

        QTest::newRow("one frame") << Steps{ { p, R::Valid, 0, 1 } } << QStringList();
        QTest::newRow("garbage before a frame") << Steps{ { Junk + p, R::Valid, 0, 1 } } << QStringList();
        // The search must not jump past the real preamble after a false start: here A5 5A A5 is
        // followed by another A5, not by 5A.
        QTest::newRow("partial preamble before a frame")
            << Steps{ { QByteArray::fromHex("A55AA5") + p, R::Valid, 0, 1 } } << QStringList();
        QTest::newRow("split in the body")
            << Steps{ { p.left(10), R::Incomplete, 10, -1 }, { p.mid(10), R::Valid, 0, 1 } } << QStringList();
        QTest::newRow("split in the header")
            << Steps{ { p.left(6), R::Incomplete, 6, -1 }, { p.mid(6), R::Valid, 0, 1 } } << QStringList();
        // Of the 12 bytes the junk is dropped, but the last four stay, since they may be a
        // preamble whose frame has yet to come.
        QTest::newRow("preamble in the last four bytes")
            << Steps{ { Junk + p.left(4), R::NoFrame, 4, -1 }, { p.mid(4), R::Valid, 0, 1 } } << QStringList();
        QTest::newRow("fewer than five bytes") << Steps{ { p.left(4), R::NoFrame, 4, -1 } } << QStringList();
        QTest::newRow("ten junk bytes") << Steps{ { Junk + "\x11\x22", R::NoFrame, 4, -1 } } << QStringList();
        // One call takes one frame at most. The second step adds nothing and reads the Ack from
        // the 19 bytes left, and the third finds the buffer empty.
        QTest::newRow("two frames in one chunk")
            << Steps{ { p + a, R::Valid, 19, 1 }, { {}, R::Valid, 0, 7 }, { {}, R::NoFrame, 0, -1 } } << QStringList();

        auto* json = new JsonMessage;
        json->json().setValue(R"({"msgType":"GetInfo"})");
        const QByteArray j = frameBytes(DriverId::HttpServer, 3, 1, json);
        // Junk ahead of a frame goes together with it, but junk behind it waits for the next call.
        // So after the first frame there remain 8 junk bytes, the JSON frame, the 19-byte Ack and
        // 3 bytes of tail.
        QTest::newRow("several frames with junk between")
            << Steps{ { Junk + p + Junk + j + a + "\x01\x02\x03", R::Valid, 8 + j.size() + 19 + 3, 1 },
                      { {}, R::Valid, 19 + 3, 3 },
                      { {}, R::Valid, 3, 7 },
                      { {}, R::NoFrame, 3, -1 } }
            << QStringList();

        // A wrong CRC drops only the first byte of the frame, 19 to 18, so that the search can go
        // on inside it. The next call finds no preamble there and keeps the last four bytes.
        QTest::newRow("wrong CRC") << Steps{ { badPing, R::WrongCrc, 18, 1 }, { {}, R::NoFrame, 4, -1 } }
                                   << QStringList{ "Deserializer::parseData() wrong CRC" };
        QTest::newRow("wrong CRC after junk")
            << Steps{ { Junk + badPing, R::WrongCrc, 18, 1 } } << QStringList{ "Deserializer::parseData() wrong CRC" };
        QTest::newRow("wrong CRC then a good frame")
            << Steps{ { badPing + a, R::WrongCrc, 18 + 19, 1 }, { {}, R::Valid, 0, 7 } }
            << QStringList{ "Deserializer::parseData() wrong CRC" };

        // A damaged frame that carries a whole frame inside: after the damaged
        // one is reported, the hidden one is found.
        auto* carrier = new JsonMessage;
        carrier->json().setValue(p);
        const QByteArray carried = frameBytes(DriverId::HttpServer, 9, 0, carrier);
        const QByteArray c = withFlippedByte(carried, carried.size() - 1);
        // The call after the wrong CRC skips to the inner Ping and takes it. The 8 bytes left are
        // four of the carrier's payload behind the string's text and its four CRC bytes.
        QTest::newRow("damaged frame hides a frame")
            << Steps{ { c, R::WrongCrc, c.size() - 1, 9 }, { {}, R::Valid, 8, 1 }, { {}, R::NoFrame, 4, -1 } }
            << QStringList{ "Deserializer::parseData() wrong CRC" };

        const QByteArray body = QByteArray::fromHex("01 01000000 00");
        // An impossible length is passed over within the same call, unlike a wrong CRC, which ends
        // it. Invalid comes back if no frame follows, as here; in the next row the Ping behind it
        // turns the result into Valid.
        QTest::newRow("too short: length 11")
            << Steps{ { QByteArray::fromHex("A55AA55A 0B000000 0000000000"), R::Invalid, 4, -1 } } << QStringList();
        QTest::newRow("length 11, then a frame")
            << Steps{ { QByteArray::fromHex("A55AA55A 0B000000 000000") + p, R::Valid, 0, 1 } } << QStringList();
        // 12 is preamble, length and CRC with nothing between, so the CRC is right and decoding is
        // what fails, hence the warning that length 11 does not give.
        QTest::newRow("too short for its fields: length 12")
            << Steps{ { rawFrame(12, {}), R::Invalid, 4, -1 } }
            << QStringList{ "Deserializer::parseData() deserialize invalid" };
        QTest::newRow("invalid length 0xFFFFFFF0")
            << Steps{ { QByteArray::fromHex("A55AA55A F0FFFFFF") + Junk, R::Invalid, 4, -1 } } << QStringList();
        // One too many is refused at once, with 16 bytes in the buffer, while the largest length
        // itself makes the parser keep all 16 and wait.
        QTest::newRow("invalid length one above the largest frame")
            << Steps{ { WireBuilder().u32(MessageFrame::PreambleValue).u32(MessageFrame::MaxLength + 1).bytes() + Junk,
                        R::Invalid, 4, -1 } }
            << QStringList();
        QTest::newRow("largest length is waited for")
            << Steps{ { WireBuilder().u32(MessageFrame::PreambleValue).u32(MessageFrame::MaxLength).bytes() + Junk,
                        R::Incomplete, 16, -1 } }
            << QStringList();
        QTest::newRow("payload type 41") << Steps{ { rawFrame(19, body + "\x29"), R::Invalid, 4, -1 } }
                                         << QStringList{ "Deserializer::parseData() deserialize invalid" };
        // The frame can't be decoded and its CRC is wrong: the result is Invalid, not WrongCrc,
        // which is for frames that do decode.
        QTest::newRow("payload type 41, wrong CRC")
            << Steps{ { rawFrame(19, body + "\x29", false), R::Invalid, 4, -1 } }
            << QStringList{ "Deserializer::parseData() wrong CRC and invalid" };
        QTest::newRow("no payload (type 0)")
            << Steps{ { frameBytes(DriverId::System, 1, 0, nullptr), R::Invalid, 4, -1 } }
            << QStringList{ "Deserializer::parseData() deserialize invalid" };
        // Type 3 is a Ping, which has no fields, so the 00 after it is left over; 8 + 6 + 2 + 4
        // makes the length 20. fromHex is needed because a C string would end at the zero byte.
        QTest::newRow("one byte more than its fields")
            << Steps{ { rawFrame(20, body + QByteArray::fromHex("0300")), R::Invalid, 4, -1 } }
            << QStringList{ "Message::deserialize() parsed data not matching to message end",
                            "Deserializer::parseData() deserialize invalid" };
        // Type 2 is a Nack, which needs a reason byte. None is there, so reading it eats into the
        // CRC and the fields end one byte too far.
        QTest::newRow("fields running past the CRC") << Steps{ { rawFrame(19, body + "\x02"), R::Invalid, 4, -1 } }
                                                     << QStringList{ "Deserializer::parseData() deserialize invalid" };
    }

    void parse()
    {
        QFETCH(Steps, steps);
        QFETCH(QStringList, warnings);

        for (const QString& warning : warnings)
            QTest::ignoreMessage(QtWarningMsg, warning.toUtf8().constData());
        // One parser serves all steps, since each step builds on the bytes the one before left
        // behind.
        Deserializer deserializer;
        int index = 0;
        for (const Step& step : steps) {
            deserializer.addStreamData(step.add);
            const Deserializer::ParseResult result = deserializer.parseData();
            QVERIFY2(result == step.result,
                     qPrintable(QString("step %1: result %2, expected %3").arg(index).arg(result).arg(step.result)));
            QVERIFY2(deserializer.streamData().size() == step.remaining,
                     qPrintable(QString("step %1: %2 bytes left, expected %3")
                                    .arg(index)
                                    .arg(deserializer.streamData().size())
                                    .arg(step.remaining)));
            QCOMPARE(deserializer.hasData(), step.remaining > 0);
            if (step.msgCounter >= 0)
                QCOMPARE(int(deserializer.messageFrame().msgCounter().value()), step.msgCounter);
            ++index;
        }
    }

    void wrongCrcHandsOverTheDamagedFrame()
    {
        auto* duty = new PwmSetDuty;
        duty->pwmDuty().setValue(300);
        const QByteArray sent = frameBytes(DriverId::StartStopLight, 0x01020304, 2, duty);
        // size - 4 is the first CRC byte, so the fields arrive intact and can still be read from
        // messageFrame() after WrongCrc.
        const QByteArray damaged = withFlippedByte(sent, sent.size() - 4);
        QTest::ignoreMessage(QtWarningMsg, "Deserializer::parseData() wrong CRC");
        Deserializer deserializer;
        deserializer.addStreamData(damaged);
        QCOMPARE(deserializer.parseData(), Deserializer::WrongCrc);
        const MessageFrame& frame = deserializer.messageFrame();
        QCOMPARE(frame.driverId().value(), DriverId::StartStopLight);
        QCOMPARE(frame.msgCounter().value(), 0x01020304u);
        QCOMPARE(frame.repeatCounter().value(), quint8(2));
        QCOMPARE(frame.payloadRef().payloadType(), PayloadType::PwmSetDuty);
        QCOMPARE(frame.crc32().value(),
                 quint32(quint8(damaged.at(damaged.size() - 4)))
                     | (quint32(quint8(damaged.at(damaged.size() - 3))) << 8)
                     | (quint32(quint8(damaged.at(damaged.size() - 2))) << 16)
                     | (quint32(quint8(damaged.at(damaged.size() - 1))) << 24));
        QCOMPARE(deserializer.streamData(), damaged.mid(1));
    }

    // The bound on the length field is exactly the largest frame the payload
    // catalogue can produce, and such a frame still gets through.
    void largestFrameIsTheLengthBound()
    {
        quint32 largest = 0;
        PayloadType largestType = PayloadType::None;
        for (int type = 1; type <= LastPayloadType; ++type) {
            std::unique_ptr<MessagePayload> payload = createPayload(static_cast<PayloadType>(type));
            // The filler is a letter from a to z, so the text holds no A5 that could start a
            // preamble.
            for (ProtoApi::DataBase* field : payload->fields()) {
                if (auto* text = dynamic_cast<ProtoApi::DataString*>(field))
                    text->setValue(QByteArray(ProtoApi::DataString::MaxLength, char('a' + type % 26)));
            }
            MessageFrame frame;
            frame.payloadRef().setValue(std::move(payload));
            Serializer serializer;
            serializer.serialize(frame);
            QCOMPARE(quint32(serializer.serializedData().size()), frame.length().value());
            if (frame.length().value() > largest) {
                largest = frame.length().value();
                largestType = static_cast<PayloadType>(type);
            }
            // This is the type whose frame reaches MaxLength, as checked after the loop, so it
            // also goes through the parser in two halves.
            if (type == int(PayloadType::WifiConfig)) {
                Deserializer deserializer;
                const QByteArray bytes = serializer.serializedData();
                deserializer.addStreamData(bytes.left(bytes.size() / 2));
                QCOMPARE(deserializer.parseData(), Deserializer::Incomplete);
                deserializer.addStreamData(bytes.mid(bytes.size() / 2));
                QCOMPARE(deserializer.parseData(), Deserializer::Valid);
                auto* config = dynamic_cast<WifiConfig*>(deserializer.messageFrame().payloadRef().value());
                QVERIFY(config);
                QCOMPARE(config->staStaticDns().value().size(), 65535);
            }
        }
        QCOMPARE(largestType, PayloadType::WifiConfig);
        QCOMPARE(largest, MessageFrame::MaxLength);
    }

    void crcCallbackDecidesTheChecksum()
    {
        const CrcCallback inverted = [](const QByteArray& bytes, MessageFrame& frame) {
            storeFrameCrc(bytes, frame);
            frame.crc32().setValue(~frame.crc32().value());
        };
        MessageFrame frame;
        frame.payloadRef().setValue(std::make_unique<Pong>());
        Serializer serializer(inverted);
        serializer.serialize(frame);

        Deserializer same(inverted);
        same.addStreamData(serializer.serializedData());
        QCOMPARE(same.parseData(), Deserializer::Valid);

        QTest::ignoreMessage(QtWarningMsg, "Deserializer::parseData() wrong CRC");
        // Built with an empty callback, the parser must still reject the inverted CRC. The braces
        // matter: with parentheses this line would declare a function.
        Deserializer standard{ CrcCallback() };
        standard.addStreamData(serializer.serializedData());
        QCOMPARE(standard.parseData(), Deserializer::WrongCrc);
    }

    void streamDataAndFlush()
    {
        Deserializer deserializer;
        QVERIFY(!deserializer.hasData());
        deserializer.addStreamData(Junk + ping().left(3));
        QCOMPARE(deserializer.parseData(), Deserializer::NoFrame);
        // The 8 + 3 bytes end in 08 A5 5A A5, so the begun preamble is kept along with one junk
        // byte.
        QCOMPARE(deserializer.streamData(), (Junk + ping().left(3)).right(4));
        deserializer.flushStreamData();
        QVERIFY(!deserializer.hasData());
        QVERIFY(deserializer.streamData().isEmpty());
        deserializer.addStreamData(ping());
        QCOMPARE(deserializer.parseData(), Deserializer::Valid);
    }

    void manyFramesInOneChunk()
    {
        QByteArray stream;
        // 2000 frames of 19 bytes, 38000 in all, each with its index as counter, so a lost,
        // repeated or swapped frame is noticed at once.
        for (quint32 i = 0; i < 2000; ++i)
            stream += frameBytes(DriverId::System, i, 0, new Ping);
        Deserializer deserializer;
        deserializer.addStreamData(stream);
        for (quint32 i = 0; i < 2000; ++i) {
            QCOMPARE(deserializer.parseData(), Deserializer::Valid);
            QCOMPARE(deserializer.messageFrame().msgCounter().value(), i);
        }
        QVERIFY(!deserializer.hasData());
    }
};

QTEST_GUILESS_MAIN(TstFrameParser)
#include "tst_frameparser.moc"
