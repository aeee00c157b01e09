// One payload per input: the first byte is the type, the rest its fields.
// Invariants: a payload that reads its bytes writes exactly those bytes again
// (and so does its clone), and a frame around the same bytes is Valid exactly
// when the payload parses on its own.
#include "Deserializer.h"
#include "FuzzCheck.h"
#include "Serializer.h"

#include <QtGlobal>

#include <cstdint>
#include <memory>

using namespace ZyrProtocol;
using namespace ZyrProtocol::Payload;

namespace {

void dropMessages(QtMsgType, const QMessageLogContext&, const QString&)
{
}

QByteArray le32(quint32 v)
{
    QByteArray bytes(4, '\0');
    for (int i = 0; i < 4; ++i)
        bytes[i] = char((v >> (8 * i)) & 0xFF);
    return bytes;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool quiet = (qInstallMessageHandler(dropMessages), true);
    Q_UNUSED(quiet);
    if (size < 1 || size > MessageFrame::MaxLength - MessageFrame::Overhead)
        return 0;

    const auto type = static_cast<PayloadType>(data[0]);
    const QByteArray fields(reinterpret_cast<const char*>(data + 1), int(size - 1));

    bool parsed = false;
    const std::unique_ptr<MessagePayload> payload = createPayload(type);
    if (payload) {
        FUZZ_REQUIRE(payload->payloadType() == type);
        parsed = payload->deserialize(fields);
        if (parsed) {
            payload->serialize();
            FUZZ_REQUIRE(payload->serializedData() == fields);
            const std::unique_ptr<MessagePayload> copy = payload->clone();
            copy->serialize();
            FUZZ_REQUIRE(copy->serializedData() == fields);
        }
    } else {
        FUZZ_REQUIRE(data[0] == 0 || data[0] > LastPayloadType);
    }

    // The same bytes inside a frame with a correct CRC.
    QByteArray frame = le32(MessageFrame::PreambleValue) + le32(quint32(MessageFrame::Overhead + fields.size()))
        + QByteArray::fromHex("0B 03000000 01") + char(data[0]) + fields;
    frame += le32(esp_rom_crc32_be(0, reinterpret_cast<const quint8*>(frame.constData()), quint32(frame.size())));
    Deserializer deserializer;
    deserializer.addStreamData(frame);
    const Deserializer::ParseResult result = deserializer.parseData();
    // Only the frame at the start counts: the fields may carry another frame.
    const bool validAtStart
        = result == Deserializer::Valid && deserializer.messageFrame().length().value() == quint32(frame.size());
    FUZZ_REQUIRE(validAtStart == parsed);
    if (parsed) {
        FUZZ_REQUIRE(!deserializer.hasData());
        MessagePayload* received = deserializer.messageFrame().payloadRef().value();
        FUZZ_REQUIRE(received && received->payloadType() == type);
        received->serialize();
        FUZZ_REQUIRE(received->serializedData() == fields);
    }
    return 0;
}
