/*
 * Computes the frame checksum with lookup tables built at compile time. Blocks of sixteen bytes go
 * through all sixteen tables in one step and the rest byte by byte through Tables[0]; both paths
 * give the same CRC. storeFrameCrc() puts the result into the frame.
 */
#include "EspCrc32.h"

#include "MessageFrame.h"

#include <array>

namespace ZyrProtocol {

namespace {

constexpr quint32 Polynomial = 0x04C11DB7u;

using Table = std::array<quint32, 256>;

// Slicing by sixteen: Tables[k][b] is the CRC register after byte b followed by k zero
// bytes, so sixteen bytes are folded in one step instead of sixteen.
constexpr std::size_t Slices = 16;

constexpr std::array<Table, Slices> makeTables()
{
    std::array<Table, Slices> tables{};
    for (quint32 i = 0; i < 256; ++i) {
        // For i = 1, seven shifts bring the bit to 0x80000000; the eighth pushes it out and leaves
        // Polynomial, which the assertion below checks.
        quint32 c = i << 24;
        for (int bit = 0; bit < 8; ++bit)
            c = (c & 0x80000000u) ? (c << 1) ^ Polynomial : (c << 1);
        tables[0][i] = c;
    }
    for (std::size_t k = 1; k < tables.size(); ++k)
        for (quint32 i = 0; i < 256; ++i)
            tables[k][i] = (tables[k - 1][i] << 8) ^ tables[0][tables[k - 1][i] >> 24];
    return tables;
}

constexpr std::array<Table, Slices> Tables = makeTables();

static_assert(Tables[0][1] == Polynomial, "CRC table is built most significant bit first");

} // namespace

quint32 esp_rom_crc32_be(quint32 crc, const quint8* bytes, quint32 length)
{
    // Undoes the final inversion of an earlier call, so that a CRC can be continued; crc 0 gives
    // the start value 0xFFFFFFFF.
    quint32 c = ~crc;
    const quint8* p = bytes;
    for (; length >= Slices; length -= Slices, p += Slices) {
        // The register is combined with the first four bytes. p[0] has fifteen bytes after it in
        // the block, hence Tables[15]; p[15] has none, hence Tables[0].
        c ^= quint32(p[0]) << 24 | quint32(p[1]) << 16 | quint32(p[2]) << 8 | quint32(p[3]);
        c = Tables[15][c >> 24] ^ Tables[14][(c >> 16) & 0xFF] ^ Tables[13][(c >> 8) & 0xFF] ^ Tables[12][c & 0xFF]
            ^ Tables[11][p[4]] ^ Tables[10][p[5]] ^ Tables[9][p[6]] ^ Tables[8][p[7]] ^ Tables[7][p[8]]
            ^ Tables[6][p[9]] ^ Tables[5][p[10]] ^ Tables[4][p[11]] ^ Tables[3][p[12]] ^ Tables[2][p[13]]
            ^ Tables[1][p[14]] ^ Tables[0][p[15]];
    }
    for (; length > 0; --length, ++p)
        c = Tables[0][((c >> 24) ^ *p) & 0xFF] ^ (c << 8);
    return ~c;
}

void storeFrameCrc(const QByteArray& bytes, MessageFrame& frame)
{
    frame.crc32().setValue(
        esp_rom_crc32_be(0, reinterpret_cast<const quint8*>(bytes.constData()), quint32(bytes.size())));
}

} // namespace ZyrProtocol
