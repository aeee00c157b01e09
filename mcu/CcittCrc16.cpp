/*
 * Computes the checksum byte by byte with a table lookup in place of eight shifts. An instance
 * holds just the running value, so init() must come before the next frame.
 */
#include "CcittCrc16.h"

#include <array>

namespace {

using Table = std::array<quint16, 256>;

// Built once, on first use, and shared by every instance.
const Table& crcTable()
{
    static const Table table = [] {
        Table t{};
        for (int i = 0; i < 256; ++i) {
            quint16 value = static_cast<quint16>(i << 8);
            for (int bit = 0; bit < 8; ++bit)
                value
                    = (value & 0x8000) ? static_cast<quint16>((value << 1) ^ 0x1021) : static_cast<quint16>(value << 1);
            t[static_cast<size_t>(i)] = value;
        }
        return t;
    }();
    return table;
}

} // namespace

CcittCrc16::CcittCrc16()
{
    crcTable();
    init();
}

void CcittCrc16::init()
{
    m_value = 0xFFFF;
}

CcittCrc16& CcittCrc16::operator<<(quint8 byte)
{
    // Example: from 0xFFFF, byte 0x31 picks entry 0xCE, which is 0x3882, and the XOR with 0xFF00
    // gives 0xC782.
    m_value = static_cast<quint16>(crcTable()[static_cast<quint8>(byte ^ (m_value >> 8))] ^ (m_value << 8));
    return *this;
}

CcittCrc16& CcittCrc16::operator<<(int byte)
{
    return *this << static_cast<quint8>(byte & 0xFF);
}

CcittCrc16& CcittCrc16::operator<<(const QByteArray& bytes)
{
    for (const char c : bytes)
        *this << static_cast<quint8>(c);
    return *this;
}
