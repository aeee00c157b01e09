#pragma once

#include <QByteArray>
#include <QtGlobal>

// CRC-16/CCITT-FALSE (poly 0x1021, init 0xFFFF, no reflection, no final XOR),
// the checksum that ends every UPPP frame.
class CcittCrc16
{
public:
    CcittCrc16();
    virtual ~CcittCrc16() = default;

    void init();

    CcittCrc16& operator<<(quint8 byte);
    // Feeds the low byte.
    CcittCrc16& operator<<(int byte);
    CcittCrc16& operator<<(const QByteArray& bytes);

    quint16 value() const { return m_value; }

private:
    quint16 m_value = 0xFFFF;
};
