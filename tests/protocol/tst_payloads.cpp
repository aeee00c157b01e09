/*
 * Checks the wire format of the protocol's payload classes against tables that pair a payload with
 * the bytes it must produce. One table fixes type number, name and empty size, and another fills
 * the fields and lists the expected bytes. The round-trip test then sends each filled payload
 * through a message frame, the serializer and the deserializer, and compares what comes out with
 * what went in. Row tags are test data too, since they must equal the payload's type name.
 * Throughout, serialize() has to run before serializedData() is read. Separate tests cover input
 * of the wrong length and the independence of clones.
 */
#include "Deserializer.h"
#include "Payloads.h"
#include "Serializer.h"
#include "WireBuilder.h"

#include <QSharedPointer>
#include <QtTest>

#include <functional>
#include <typeinfo>

using namespace ZyrProtocol;
using namespace ZyrProtocol::Payload;

using PayloadPtr = QSharedPointer<MessagePayload>;
// Qt Test stores column values by meta type, so the PayloadPtr column of roundTrip_data() needs
// this declaration. Row values are copied in and out of the table, which a shared pointer permits
// and a unique_ptr would not.
Q_DECLARE_METATYPE(PayloadPtr)
Q_DECLARE_METATYPE(ZyrProtocol::Payload::PayloadType)

namespace {

// Builds a T on the heap and lets fill set its fields while the static type is still T, because
// the field accessors are not reachable through the base class pointer that is returned. T has to
// be named at the call, which also lets a plain lambda convert to the std::function parameter.
template <class T>
PayloadPtr make(const std::function<void(T&)>& fill = {})
{
    // Ownership passes to the shared pointer in the return statement, so callers never delete the
    // payload.
    auto* payload = new T;
    // The default argument is an empty function, which tests false. Calls such as make<Ack>()
    // therefore return the payload with its initial values, and calling an empty function would
    // throw.
    if (fill)
        fill(*payload);
    return PayloadPtr(payload);
}

// Counts the variable-length fields by asking for the runtime type of every field. A class derived
// from DataString counts as well, and a payload without fields gives 0.
int stringFieldCount(const MessagePayload& payload)
{
    int n = 0;
    for (const ProtoApi::DataBase* field : payload.fields())
        n += dynamic_cast<const ProtoApi::DataString*>(field) ? 1 : 0;
    return n;
}

// Nine bytes that begin and end with zero and hold a CR LF pair. Code that treats field contents
// as a C string or as text would shorten or alter them, so the rows using this value show that
// strings travel by length.
const QByteArray Binary = QByteArray::fromHex("00FF5AA55AA50D0A00");

} // namespace

// Qt Test runs the private slots as test functions and calls a slot named with the suffix _data
// first to fill the table for its namesake. Renaming one half of such a pair separates the test
// from its rows.
class TstPayloads : public QObject
{
    Q_OBJECT

private slots:
    // A new payload class needs a row here and another in roundTrip_data(), as neither test
    // notices a type that has no row.
    void catalogue_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("fixedBytes");
        QTest::addColumn<int>("strings");

        const struct
        {
            // Written as a plain number and cast in the test, so renumbering an enumerator makes
            // its row fail instead of silently changing the wire format.
            int type;
            const char* name;
            // Size with all strings empty, which still includes two length bytes per string.
            // WifiConfig has two one-byte fields and nine strings, so 2 + 9 * 2 = 20. EepromStatus
            // has one flag and two strings, so 1 + 2 * 2 = 5.
            int fixedBytes;
            int strings;
        } rows[] = {
            { 1, "Ack", 0, 0 },
            { 2, "Nack", 1, 0 },
            { 3, "Ping", 0, 0 },
            { 4, "Pong", 0, 0 },
            { 5, "Reset", 0, 0 },
            { 6, "DiscreteStatus", 2, 0 },
            { 7, "AdcStatus", 5, 0 },
            { 8, "DcHallStartMotor", 8, 0 },
            { 9, "DcHallStartMotorSteps", 12, 0 },
            { 10, "DcHallStopMotor", 0, 0 },
            { 11, "DcHallTestMotor", 0, 0 },
            { 12, "DcHallStatus", 16, 0 },
            { 13, "EepromFlash", 4, 2 },
            { 14, "EepromStatus", 5, 2 },
            { 15, "PwmFaderSettings", 16, 0 },
            { 16, "PwmFadeIn", 0, 0 },
            { 17, "PwmFadeOut", 0, 0 },
            { 18, "PwmSetDuty", 4, 0 },
            { 19, "StepperMotorStart", 13, 0 },
            { 20, "StepperMotorStartSteps", 17, 0 },
            { 21, "StepperMotorStop", 0, 0 },
            { 22, "StepperMotorChangeRunFrequency", 4, 0 },
            { 23, "StepperMotorStatus", 3, 0 },
            { 24, "RequestDriverStatus", 0, 0 },
            { 25, "WifiConfig", 20, 9 },
            { 26, "WifiStatus", 9, 4 },
            { 27, "JsonMessage", 6, 1 },
            { 28, "McuCommand", 2, 1 },
            { 29, "McuReply", 2, 1 },
            { 30, "FileDownloadStartRequest", 2, 1 },
            { 31, "FileDownloadStartResponse", 11, 1 },
            { 32, "FileDownloadDataRequest", 10, 1 },
            { 33, "FileDownloadDataResponse", 13, 2 },
            { 34, "FileUploadStart", 6, 1 },
            { 35, "FileUploadStop", 5, 0 },
            { 36, "FileUploadData", 10, 1 },
            { 37, "SwUpdateCommand", 11, 1 },
            { 38, "SwUpdateStatus", 9, 1 },
            { 39, "SystemStatus", 21, 0 },
            { 40, "HostInfo", 6, 3 },
        };
        for (const auto& row : rows)
            QTest::newRow(row.name) << row.type << row.fixedBytes << row.strings;
    }

    // Name, class, type and initial wire form of every payload class.
    void catalogue()
    {
        QFETCH(int, type);
        QFETCH(int, fixedBytes);
        QFETCH(int, strings);

        const auto payloadType = static_cast<PayloadType>(type);
        const std::unique_ptr<MessagePayload> payload = createPayload(payloadType);
        // QVERIFY leaves the function on failure, so the dereferences below are not reached with a
        // null pointer.
        QVERIFY(payload);
        QCOMPARE(payload->payloadType(), payloadType);
        QCOMPARE(payloadTypeString(payloadType), QTest::currentDataTag());
        // The class behind the type carries the type's name (Itanium mangling: <length><name>E).
        const QByteArray tag(QTest::currentDataTag());
        // typeid reports the dynamic class through this base reference because the base is
        // polymorphic. Applying it to the smart pointer itself would name the pointer type
        // instead.
        const MessagePayload& created = *payload;
        // For the tag Ack the name must end in 3AckE, while Nack would end in 4NackE. Including
        // the length makes the whole class name count, not just its tail.
        QVERIFY(QByteArray(typeid(created).name()).endsWith(QByteArray::number(tag.size()) + tag + 'E'));
        QCOMPARE(int(payload->size()), fixedBytes);
        QCOMPARE(stringFieldCount(*payload), strings);
        // Initial values are 0, false and empty.
        payload->serialize();
        // Empty strings contribute two zero length bytes, so zeros alone make up the expected
        // data. For types without fields, fixedBytes is 0 and the expected array is empty.
        QCOMPARE(payload->serializedData(), QByteArray(fixedBytes, '\0'));
    }

    // Picks the edges of the number range: 0 has a name but no class, 40 is the highest named
    // type, 41 lies just beyond it, and 255 is the largest value that fits the single type byte of
    // a frame.
    void typeNames_data()
    {
        QTest::addColumn<int>("type");
        // Has to be a QString column, since Qt Test turns a string literal streamed into a row
        // into a QString and rejects a column of another type.
        QTest::addColumn<QString>("name");
        QTest::newRow("0") << 0 << "None";
        QTest::newRow("1") << 1 << "Ack";
        QTest::newRow("22") << 22 << "StepperMotorChangeRunFrequency";
        QTest::newRow("40") << 40 << "HostInfo";
        QTest::newRow("41") << 41 << "Unknown";
        QTest::newRow("255") << 255 << "Unknown";
    }

    void typeNames()
    {
        QFETCH(int, type);
        QFETCH(QString, name);
        QCOMPARE(QString::fromLatin1(payloadTypeString(static_cast<PayloadType>(type))), name);
        // Numbers outside the valid range must yield a null pointer from createPayload(). The
        // valid numbers are skipped here because catalogue() creates them.
        if (type == 0 || type > LastPayloadType)
            QVERIFY(!createPayload(static_cast<PayloadType>(type)));
    }

    // The builder calls spell out the expected bytes independently of the payload classes, and
    // their order is the wire order. Moving a field in a class breaks its row even if sender and
    // receiver still agree with each other.
    void roundTrip_data()
    {
        QTest::addColumn<PayloadPtr>("payload");
        QTest::addColumn<QByteArray>("expected");

        QTest::newRow("Ack") << make<Ack>() << QByteArray();
        // Enumerators are set by name but expected as numbers, here 14, so a changed enumerator
        // value shows up as a changed byte.
        QTest::newRow("Nack") << make<Nack>([](Nack& p) { p.nackReason().setValue(Nack::FileUploadIllegalSize); })
                              << WireBuilder().u8(14).bytes();
        QTest::newRow("Ping") << make<Ping>() << QByteArray();
        QTest::newRow("Pong") << make<Pong>() << QByteArray();
        QTest::newRow("Reset") << make<Reset>() << QByteArray();
        QTest::newRow("DiscreteStatus") << make<DiscreteStatus>([](DiscreteStatus& p) {
            // The two flags get different values, so swapping them would give 00 01 instead of 01
            // 00 and fail.
            p.valid().setValue(true);
            p.discreteHigh().setValue(false);
        }) << WireBuilder().u8(1).u8(0).bytes();
        QTest::newRow("AdcStatus") << make<AdcStatus>([](AdcStatus& p) {
            p.valid().setValue(true);
            p.adcVoltage().setValue(0x01020304);
        }) << WireBuilder().u8(1).u32(0x01020304).bytes();
        QTest::newRow("DcHallStartMotor") << make<DcHallStartMotor>([](DcHallStartMotor& p) {
            p.pwmDuty10th().setValue(755);
            p.pwmFrequency().setValue(20000);
        }) << WireBuilder().u32(755).u32(20000).bytes();
        QTest::newRow("DcHallStartMotorSteps") << make<DcHallStartMotorSteps>([](DcHallStartMotorSteps& p) {
            p.pwmDuty10th().setValue(500);
            p.pwmFrequency().setValue(16000);
            p.steps().setValue(123456);
        }) << WireBuilder().u32(500).u32(16000).u32(123456).bytes();
        QTest::newRow("DcHallStopMotor") << make<DcHallStopMotor>() << QByteArray();
        QTest::newRow("DcHallTestMotor") << make<DcHallTestMotor>() << QByteArray();
        QTest::newRow("DcHallStatus") << make<DcHallStatus>([](DcHallStatus& p) {
            p.valid().setValue(true);
            p.faultPinActive().setValue(false);
            p.motorRunning().setValue(true);
            // All eight bytes differ, which exposes a wrong byte order or a value cut to 32 bits.
            p.motorRunTime().setValue(0x0102030405060708ull);
            p.motorTestStatus().setValue(DcHallStatus::Passed);
            p.stepCounter().setValue(99999);
        }) << WireBuilder().u8(1).u8(0).u8(1).u64(0x0102030405060708ull).u8(3).u32(99999).bytes();
        QTest::newRow("EepromFlash") << make<EepromFlash>([](EepromFlash& p) {
            p.productNo().setValue("PN-4711");
            p.serialNo().setValue("SN-0815");
        }) << WireBuilder().str("PN-4711").str("SN-0815").bytes();
        QTest::newRow("EepromStatus") << make<EepromStatus>([](EepromStatus& p) {
            p.valid().setValue(true);
            // The explicit length of 6 keeps the two trailing zeros, which the constructor would
            // drop if it had to find the end of the literal itself. They must arrive as part of
            // the string.
            p.productNo().setValue(QByteArray("PN-1\0\0", 6));
            p.serialNo().setValue("SN-2");
        }) << WireBuilder().u8(1).str(QByteArray("PN-1\0\0", 6)).str("SN-2").bytes();
        QTest::newRow("PwmFaderSettings") << make<PwmFaderSettings>([](PwmFaderSettings& p) {
            p.fadeInDutyPercent().setValue(80);
            p.fadeOutDutyPercent().setValue(5);
            p.fadeInTimeMs().setValue(1500);
            p.fadeOutTimeMs().setValue(700);
        }) << WireBuilder().u32(80).u32(5).u32(1500).u32(700).bytes();
        QTest::newRow("PwmFadeIn") << make<PwmFadeIn>() << QByteArray();
        QTest::newRow("PwmFadeOut") << make<PwmFadeOut>() << QByteArray();
        QTest::newRow("PwmSetDuty") << make<PwmSetDuty>([](PwmSetDuty& p) { p.pwmDuty().setValue(200); })
                                    << WireBuilder().u32(200).bytes();
        QTest::newRow("StepperMotorStart") << make<StepperMotorStart>([](StepperMotorStart& p) {
            p.direction().setValue(true);
            p.startFrequency().setValue(500);
            p.runFrequency().setValue(1000);
            p.rampFreqPerStep().setValue(5);
        }) << WireBuilder().u8(1).u32(500).u32(1000).u32(5).bytes();
        QTest::newRow("StepperMotorStartSteps") << make<StepperMotorStartSteps>([](StepperMotorStartSteps& p) {
            p.direction().setValue(false);
            p.steps().setValue(4000);
            p.startFrequency().setValue(400);
            p.runFrequency().setValue(2000);
            p.rampFreqPerStep().setValue(10);
        }) << WireBuilder().u8(0).u32(4000).u32(400).u32(2000).u32(10).bytes();
        QTest::newRow("StepperMotorStop") << make<StepperMotorStop>() << QByteArray();
        QTest::newRow("StepperMotorChangeRunFrequency") << make<StepperMotorChangeRunFrequency>(
            [](StepperMotorChangeRunFrequency& p) { p.runFrequency().setValue(1800); })
                                                        << WireBuilder().u32(1800).bytes();
        QTest::newRow("StepperMotorStatus") << make<StepperMotorStatus>([](StepperMotorStatus& p) {
            p.valid().setValue(true);
            p.motorRunning().setValue(false);
            p.faultPinActive().setValue(true);
        }) << WireBuilder().u8(1).u8(0).u8(1).bytes();
        QTest::newRow("RequestDriverStatus") << make<RequestDriverStatus>() << QByteArray();
        QTest::newRow("WifiConfig") << make<WifiConfig>([](WifiConfig& p) {
            p.wifiMode().setValue(WifiMode::MODE_AP_STA);
            p.apSsid().setValue("ZyrAP");
            p.apPassword().setValue("secret12");
            p.apIp().setValue("192.168.4.1");
            // Lengths count bytes, not characters: these four characters become five bytes in
            // UTF-8, with the last one encoded as C3 A9.
            p.staSsid().setValue(QString::fromUtf8("Café").toUtf8());
            p.staPassword().setValue("pw");
            p.staDhcp().setValue(true);
            p.staStaticIp().setValue("10.0.0.5");
            p.staStaticGateway().setValue("10.0.0.1");
            p.staStaticNetmask().setValue("255.255.255.0");
            p.staStaticDns().setValue("10.0.0.2");
        })
                                    << WireBuilder()
                                           .u8(2)
                                           .str("ZyrAP")
                                           .str("secret12")
                                           .str("192.168.4.1")
                                           .str("Caf\xC3\xA9")
                                           .str("pw")
                                           .u8(1)
                                           .str("10.0.0.5")
                                           .str("10.0.0.1")
                                           .str("255.255.255.0")
                                           .str("10.0.0.2")
                                           .bytes();
        QTest::newRow("WifiStatus") << make<WifiStatus>([](WifiStatus& p) {
            p.valid().setValue(true);
            p.apIp().setValue("192.168.4.1");
            p.apMac().setValue("AA:BB:CC:00:11:22");
            p.staIp().setValue("10.0.0.5");
            p.staMac().setValue("AA:BB:CC:00:11:23");
        })
                                    << WireBuilder()
                                           .u8(1)
                                           .str("192.168.4.1")
                                           .str("AA:BB:CC:00:11:22")
                                           .str("10.0.0.5")
                                           .str("AA:BB:CC:00:11:23")
                                           .bytes();
        QTest::newRow("JsonMessage") << make<JsonMessage>([](JsonMessage& p) {
            p.json().setValue(R"({"msgType":"Reply","success":true})");
            p.refMsgCounter().setValue(42);
        }) << WireBuilder().str(R"({"msgType":"Reply","success":true})").u32(42).bytes();
        QTest::newRow("McuCommand") << make<McuCommand>([](McuCommand& p) { p.command().setValue(Binary); })
                                    << WireBuilder().str(Binary).bytes();
        QTest::newRow("McuReply") << make<McuReply>([](McuReply& p) { p.reply().setValue(Binary.left(3)); })
                                  << WireBuilder().str(Binary.left(3)).bytes();
        QTest::newRow("FileDownloadStartRequest")
            << make<FileDownloadStartRequest>([](FileDownloadStartRequest& p) { p.fileName().setValue("logs.zip"); })
            << WireBuilder().str("logs.zip").bytes();
        QTest::newRow("FileDownloadStartResponse") << make<FileDownloadStartResponse>([](FileDownloadStartResponse& p) {
            p.fileName().setValue("logs.zip");
            p.fileSize().setValue(1234567);
            p.status().setValue(FileDownloadStatus::Preparing);
            p.refMsgCounter().setValue(77);
        }) << WireBuilder().str("logs.zip").u32(1234567).u8(7).u32(77).bytes();
        QTest::newRow("FileDownloadDataRequest") << make<FileDownloadDataRequest>([](FileDownloadDataRequest& p) {
            p.fileName().setValue("logs.zip");
            p.chunkOffset().setValue(4096);
            p.chunkSize().setValue(1024);
        }) << WireBuilder().str("logs.zip").u32(4096).u32(1024).bytes();
        QTest::newRow("FileDownloadDataResponse") << make<FileDownloadDataResponse>([](FileDownloadDataResponse& p) {
            p.fileName().setValue("logs.zip");
            p.chunkOffset().setValue(4096);
            // Variable-length data sits in the middle here, so status and refMsgCounter are found
            // correctly only if the length before it is right.
            p.chunkData().setValue(Binary);
            p.status().setValue(FileDownloadStatus::EndOfFile);
            p.refMsgCounter().setValue(78);
        }) << WireBuilder().str("logs.zip").u32(4096).str(Binary).u8(4).u32(78).bytes();
        QTest::newRow("FileUploadStart") << make<FileUploadStart>([](FileUploadStart& p) {
            p.fileName().setValue("update.swu");
            p.fileSize().setValue(3000000);
        }) << WireBuilder().str("update.swu").u32(3000000).bytes();
        QTest::newRow("FileUploadStop") << make<FileUploadStop>([](FileUploadStop& p) {
            p.stopReason().setValue(FileUploadStop::Finished);
            p.transferedSize().setValue(3000000);
        }) << WireBuilder().u8(1).u32(3000000).bytes();
        QTest::newRow("FileUploadData") << make<FileUploadData>([](FileUploadData& p) {
            p.chunkNo().setValue(3);
            p.chunkOffset().setValue(3072);
            // A length of 1024 is above 255 and so needs both length bytes, whereas the strings in
            // the other rows fit in one. The offset of 3072 matches three preceding chunks of this
            // size.
            p.chunkData().setValue(QByteArray(1024, '\xA5'));
        }) << WireBuilder().u32(3).u32(3072).str(QByteArray(1024, '\xA5')).bytes();
        QTest::newRow("SwUpdateCommand") << make<SwUpdateCommand>([](SwUpdateCommand& p) {
            p.cmd().setValue(SwUpdateCmd::Data);
            p.transactionId().setValue(17);
            p.chunkNo().setValue(5);
            p.chunkData().setValue(Binary);
        }) << WireBuilder().u8(2).u32(17).u32(5).str(Binary).bytes();
        QTest::newRow("SwUpdateStatus") << make<SwUpdateStatus>([](SwUpdateStatus& p) {
            p.valid().setValue(true);
            p.cmd().setValue(SwUpdateCmd::Finish);
            p.success().setValue(true);
            p.transactionId().setValue(18);
            p.swVersionNo().setValue("v1.2.3");
        }) << WireBuilder().u8(1).u8(3).u8(1).u32(18).str("v1.2.3").bytes();
        QTest::newRow("SystemStatus") << make<SystemStatus>([](SystemStatus& p) {
            p.status().setValue(static_cast<SystemStatus::Status>(7));
            p.freeHeapSize().setValue(123456);
            p.messageNumTx().setValue(1000);
            p.messageNumRx().setValue(999);
            p.messageNumRxErrors().setValue(2);
            p.messageNumTxTimeouts().setValue(1);
        }) << WireBuilder().u8(7).u32(123456).u32(1000).u32(999).u32(2).u32(1).bytes();
        QTest::newRow("HostInfo") << make<HostInfo>([](HostInfo& p) {
            p.hostName().setValue("zyr-grinder");
            p.serialNo().setValue("HMI-123");
            p.firmwareVersionNo().setValue("2.4.0");
        }) << WireBuilder().str("zyr-grinder").str("HMI-123").str("2.4.0").bytes();
    }

    // Accessors write the fields in wire order; a frame carries the payload to
    // the parser and back unchanged; a clone serialises the same.
    void roundTrip()
    {
        QFETCH(PayloadPtr, payload);
        QFETCH(QByteArray, expected);

        QCOMPARE(payloadTypeString(payload->payloadType()), QTest::currentDataTag());
        payload->serialize();
        // Comparing as spaced hex makes a failure message readable byte by byte, zeros included.
        QCOMPARE(payload->serializedData().toHex(' '), expected.toHex(' '));

        const std::unique_ptr<MessagePayload> copy = payload->clone();
        copy->serialize();
        QCOMPARE(copy->serializedData(), expected);
        QCOMPARE(copy->payloadType(), payload->payloadType());

        MessageFrame frame;
        frame.driverId().setValue(DriverId::HttpServer);
        frame.msgCounter().setValue(0x01020304);
        frame.repeatCounter().setValue(2);
        // The frame gets a clone, so the row's own payload remains available for the comparisons
        // after parsing.
        frame.payloadRef().setValue(payload->clone());
        Serializer serializer;
        serializer.serialize(frame);
        const QByteArray bytes = serializer.serializedData();
        // The type byte is already part of Overhead, since only the field bytes are added to it. A
        // payload without fields gives a frame of exactly Overhead bytes.
        QCOMPARE(bytes.size(), int(MessageFrame::Overhead) + expected.size());
        // The type byte is at offset 14 and the fields follow from 15. For StepperMotorStop the
        // slice is the single byte 21.
        QCOMPARE(bytes.mid(14, 1 + expected.size()), char(payload->payloadType()) + expected);

        Deserializer deserializer;
        deserializer.addStreamData(bytes);
        QCOMPARE(deserializer.parseData(), Deserializer::Valid);
        // One parseData() call must use up the whole frame; leftover bytes would be taken as the
        // start of the next one.
        QVERIFY(!deserializer.hasData());
        // This is a reference into the deserializer, so it must not be used beyond that object's
        // lifetime.
        const MessageFrame& parsed = deserializer.messageFrame();
        QCOMPARE(parsed.driverId().value(), DriverId::HttpServer);
        QCOMPARE(parsed.msgCounter().value(), 0x01020304u);
        QCOMPARE(parsed.repeatCounter().value(), quint8(2));
        QCOMPARE(parsed.payloadRef().payloadType(), payload->payloadType());
        MessagePayload* received = parsed.payloadRef().value();
        // Guards the typeid below, which throws std::bad_typeid when applied to a dereferenced
        // null pointer.
        QVERIFY(received);
        const MessagePayload& sent = *payload;
        // Matching type numbers do not prove that the parser created the right class, so the
        // runtime classes are compared too.
        QCOMPARE(typeid(*received).name(), typeid(sent).name());
        received->serialize();
        QCOMPARE(received->serializedData(), expected);
    }

    void payloadWithFieldsRunningShortDoesNotParse()
    {
        // One object serves all three attempts, so the last one also shows that a rejected input
        // does not prevent a later valid one from parsing.
        FileUploadStop stop;
        // The payload needs five bytes, one for the reason and four for the size. These four leave
        // the size one byte short.
        QVERIFY(!stop.deserialize(QByteArray::fromHex("0140420F")));
        // The expected warning must be announced before the call that logs it, and Qt Test fails
        // the function if it never appears.
        QTest::ignoreMessage(QtWarningMsg, "Message::deserialize() parsed data not matching to message end");
        // Six bytes are one more than the fields consume, and the surplus alone is enough for
        // rejection.
        QVERIFY(!stop.deserialize(QByteArray::fromHex("0140420F0000")));
        // The reason byte is 2 here but 1 in the rejected inputs, so the check below proves it
        // came from this call. The size bytes 40 42 0F 00 are read lowest first: 0x000F4240 is
        // 1000000.
        QVERIFY(stop.deserialize(QByteArray::fromHex("0240420F00")));
        QCOMPARE(static_cast<int>(stop.stopReason().value()), 2);
        QCOMPARE(stop.transferedSize().value(), 1000000u);
    }

    void cloneOutlivesItsSource()
    {
        // Held by a raw pointer so that the test can destroy it at a chosen moment, before the
        // copy is used.
        auto* source = new JsonMessage;
        source->json().setValue(R"({"msgType":"GetInfo"})");
        source->refMsgCounter().setValue(9);
        source->serialize();
        const QByteArray bytes = source->serializedData();
        const std::unique_ptr<MessagePayload> copy = source->clone();
        // Deleting before the copy serialises is the point of the test: a clone still referring to
        // fields of its source would now reach into freed memory.
        delete source;
        copy->serialize();
        QCOMPARE(copy->serializedData(), bytes);
        auto* json = dynamic_cast<JsonMessage*>(copy.get());
        QVERIFY(json);
        QCOMPARE(json->json().value(), QByteArray(R"({"msgType":"GetInfo"})"));
        // A field knows the message it belongs to. After cloning, that link must lead to the new
        // object, as a copied pointer would still refer to the deleted source. The cast gives both
        // sides the same pointer type for QCOMPARE.
        QCOMPARE(json->json().message(), static_cast<ProtoApi::Message*>(json));
    }
};

// Generates a main() with a QCoreApplication, so no display is needed. The moc output is included
// after it because the Q_OBJECT class is defined in a source file and its meta code needs the full
// definition.
QTEST_GUILESS_MAIN(TstPayloads)
#include "tst_payloads.moc"
