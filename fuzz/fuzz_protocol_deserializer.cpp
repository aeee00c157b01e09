// Random bytes in random chunks into the frame parser. Invariants: the buffer
// always holds exactly the fed bytes that were not consumed (it never grows
// beyond what was fed, and consumes only from the front), every parse makes
// progress when it hands over a frame, and a valid frame re-serialises to
// exactly the bytes it was cut from.
#include "Deserializer.h"
#include "FuzzCheck.h"
#include "Serializer.h"

#include <QtGlobal>

#include <cstdint>

using namespace ZyrProtocol;

namespace {

void dropMessages(QtMsgType, const QMessageLogContext&, const QString&)
{
}

struct ChunkSizes
{
    quint32 state;
    size_t next()
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        // Mostly small reads as from a UART, now and then a large one.
        return (state % 16 == 0) ? 1 + state % 2048 : 1 + state % 32;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool quiet = (qInstallMessageHandler(dropMessages), true);
    Q_UNUSED(quiet);

    ChunkSizes chunks{ quint32(size) * 2654435761u + (size ? data[0] : 0u) + 1u };
    Deserializer deserializer;
    Serializer serializer;
    QByteArray fed;
    int consumed = 0;

    size_t offset = 0;
    while (offset < size) {
        const size_t n = qMin(chunks.next(), size - offset);
        deserializer.addStreamData(data + offset, unsigned(n));
        fed.append(reinterpret_cast<const char*>(data + offset), int(n));
        offset += n;
        FUZZ_REQUIRE(deserializer.streamData() == fed.mid(consumed));

        for (int steps = 0;; ++steps) {
            FUZZ_REQUIRE(steps <= fed.size() + 1);
            const int before = deserializer.streamData().size();
            const Deserializer::ParseResult result = deserializer.parseData();
            const QByteArray rest = deserializer.streamData();
            FUZZ_REQUIRE(rest.size() <= before);
            const int now = before - rest.size();
            FUZZ_REQUIRE(rest == fed.mid(consumed + now));
            FUZZ_REQUIRE(deserializer.hasData() == !rest.isEmpty());

            if (result == Deserializer::Valid) {
                MessageFrame& frame = deserializer.messageFrame();
                const quint32 len = frame.length().value();
                FUZZ_REQUIRE(len >= MessageFrame::Overhead && len <= MessageFrame::MaxLength);
                FUZZ_REQUIRE(int(len) <= now);
                FUZZ_REQUIRE(frame.payloadRef().value() != nullptr);
                const QByteArray cut = fed.mid(consumed + now - int(len), int(len));
                serializer.serialize(frame);
                FUZZ_REQUIRE(serializer.serializedData() == cut);
            } else if (result == Deserializer::WrongCrc) {
                FUZZ_REQUIRE(now >= 1);
                FUZZ_REQUIRE(deserializer.messageFrame().payloadRef().value() != nullptr);
            } else {
                FUZZ_REQUIRE(result == Deserializer::NoFrame || result == Deserializer::Incomplete
                             || result == Deserializer::Invalid);
                // Without a frame at most all but the last four bytes go.
                FUZZ_REQUIRE(rest.size() >= qMin(before, 4));
            }
            consumed += now;
            if (result != Deserializer::Valid && result != Deserializer::WrongCrc)
                break;
        }
    }
    deserializer.flushStreamData();
    FUZZ_REQUIRE(!deserializer.hasData());
    return 0;
}
