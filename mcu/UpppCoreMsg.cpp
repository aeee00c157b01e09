/*
 * Builds the byte image of a frame from type, transaction id and payload, and renders bytes as hex
 * text for logs. frameBytes() joins headerBytes(), the payload and the CRC; send() hands that
 * image to an open UpppCore, and debugString() shows the same bytes. The order must match the
 * parser in UpppCore, which computes its CRC over the same fields.
 */
#include "UpppCoreMsg.h"

#include "CcittCrc16.h"
#include "McuLog.h"
#include "UpppCore.h"

UpppCoreMsg::UpppCoreMsg(QObject* parent)
    : QObject(parent)
{
}

UpppCoreMsg::UpppCoreMsg(const UpppCoreMsg& other)
    : QObject(nullptr)
    , m_msgType(other.m_msgType)
    , m_transactionId(other.m_transactionId)
    , m_payload(other.m_payload)
{
}

UpppCoreMsg& UpppCoreMsg::operator=(const UpppCoreMsg& other)
{
    // The QObject part stays as it is: parent and connections of the target are not touched.
    m_msgType = other.m_msgType;
    m_transactionId = other.m_transactionId;
    m_payload = other.m_payload;
    return *this;
}

UpppCoreMsg& UpppCoreMsg::operator<<(quint8 value)
{
    m_payload.append(static_cast<char>(value));
    return *this;
}

UpppCoreMsg& UpppCoreMsg::operator<<(quint16 value)
{
    // The argument's C++ type sets the width on the wire, so callers cast: quint16 0x1234 becomes
    // 34 12.
    m_payload.append(static_cast<char>(value & 0xFF));
    m_payload.append(static_cast<char>((value >> 8) & 0xFF));
    return *this;
}

UpppCoreMsg& UpppCoreMsg::operator<<(quint32 value)
{
    for (int shift = 0; shift < 32; shift += 8)
        m_payload.append(static_cast<char>((value >> shift) & 0xFF));
    return *this;
}

UpppCoreMsg& UpppCoreMsg::operator<<(const QByteArray& bytes)
{
    m_payload.append(bytes);
    return *this;
}

void UpppCoreMsg::clear()
{
    // A type the parser can't produce, as it sets 0 to 255.
    m_msgType = -1;
    m_transactionId = 0;
    m_payload.clear();
}

QByteArray UpppCoreMsg::headerBytes() const
{
    const int length = m_payload.size();
    QByteArray header;
    header.reserve(HeaderSize);
    header.append(static_cast<char>(Preamble1));
    header.append(static_cast<char>(Preamble2));
    header.append(static_cast<char>(m_msgType & 0xFF));
    header.append(static_cast<char>(m_transactionId));
    // Length 300 (0x012C) goes out as 2c 01. The parser rejects more than 512 payload bytes, so
    // payloads have to stay within that.
    header.append(static_cast<char>(length & 0xFF));
    header.append(static_cast<char>((length >> 8) & 0xFF));
    return header;
}

quint16 UpppCoreMsg::crc16() const
{
    CcittCrc16 crc;
    crc << headerBytes() << m_payload;
    return crc.value();
}

QByteArray UpppCoreMsg::frameBytes() const
{
    QByteArray frame = headerBytes();
    frame.reserve(HeaderSize + m_payload.size() + CrcSize);
    frame.append(m_payload);
    const quint16 crc = crc16();
    frame.append(static_cast<char>(crc & 0xFF));
    frame.append(static_cast<char>((crc >> 8) & 0xFF));
    return frame;
}

bool UpppCoreMsg::send(UpppCore& core) const
{
    if (!core.isOpen())
        return false;
    return core.outputToStream(frameBytes());
}

QString UpppCoreMsg::debugData(const QByteArray& bytes)
{
    static const char digits[] = "0123456789abcdef";
    QString text;
    text.reserve(bytes.size() * 3);
    for (const char c : bytes) {
        // Without the cast a byte such as 0xA5 could be negative and index outside the table.
        const auto b = static_cast<quint8>(c);
        text.append(QLatin1Char(digits[b >> 4]));
        text.append(QLatin1Char(digits[b & 0x0F]));
        text.append(QLatin1Char(' '));
    }
    return text;
}

QString UpppCoreMsg::debugString() const
{
    return debugData(frameBytes());
}

void UpppCoreMsg::dump(const QString& prefix) const
{
    qCDebug(lcMcu).noquote() << prefix << debugString();
}
