/*
 * Appends integers and strings to one growing byte array; each call returns the builder, so writes
 * chain and their order is the order of the bytes.
 */
#pragma once

#include <QByteArray>

// Expected wire bytes, written independently of the library: little-endian
// integers and u16-counted strings.
class WireBuilder
{
public:
    WireBuilder& u8(quint8 v)
    {
        m_bytes.append(char(v));
        return *this;
    }
    WireBuilder& u32(quint32 v)
    {
        for (int i = 0; i < 4; ++i)
            m_bytes.append(char((v >> (8 * i)) & 0xFF));
        return *this;
    }
    WireBuilder& u64(quint64 v)
    {
        for (int i = 0; i < 8; ++i)
            m_bytes.append(char((v >> (8 * i)) & 0xFF));
        return *this;
    }
    WireBuilder& str(const QByteArray& s)
    {
        // The count holds the low 16 bits of the size, so it matches only strings of at most 65535
        // bytes.
        m_bytes.append(char(s.size() & 0xFF));
        m_bytes.append(char((s.size() >> 8) & 0xFF));
        m_bytes.append(s);
        return *this;
    }
    QByteArray bytes() const { return m_bytes; }
    operator QByteArray() const { return m_bytes; }

private:
    QByteArray m_bytes;
};
