#include "EspCrc32.h"

#include "MessageFrame.h"

#include <array>

namespace ZyrProtocol {

namespace {

constexpr quint32 Polynomial = 0x04C11DB7u;

constexpr std::array<quint32, 256> makeTable()
{
    std::array<quint32, 256> table{};
    for (quint32 i = 0; i < 256; ++i) {
        quint32 c = i << 24;
        for (int bit = 0; bit < 8; ++bit)
            c = (c & 0x80000000u) ? (c << 1) ^ Polynomial : (c << 1);
        table[i] = c;
    }
    return table;
}

constexpr std::array<quint32, 256> Table = makeTable();

static_assert(Table[1] == Polynomial, "CRC table is built most significant bit first");

} // namespace

quint32 esp_rom_crc32_be(quint32 crc, const quint8* bytes, quint32 length)
{
    quint32 c = ~crc;
    for (quint32 i = 0; i < length; ++i)
        c = Table[((c >> 24) ^ bytes[i]) & 0xFF] ^ (c << 8);
    return ~c;
}

void storeFrameCrc(const QByteArray& bytes, MessageFrame& frame)
{
    frame.crc32().setValue(esp_rom_crc32_be(
        0, reinterpret_cast<const quint8*>(bytes.constData()), quint32(bytes.size())));
}

} // namespace ZyrProtocol
