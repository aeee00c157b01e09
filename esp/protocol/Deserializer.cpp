#include "Deserializer.h"

#include "ProtocolLog.h"

#include <cstring>

namespace ZyrProtocol {

namespace {

quint32 readLe32(const unsigned char* p)
{
    return quint32(p[0]) | (quint32(p[1]) << 8) | (quint32(p[2]) << 16) | (quint32(p[3]) << 24);
}

constexpr unsigned char FirstPreambleByte = MessageFrame::PreambleValue & 0xFF;

} // namespace

Deserializer::Deserializer(CrcCallback callback)
    : m_crcCallback(callback ? std::move(callback) : CrcCallback(storeFrameCrc))
{
    // Keeps the allocation when the buffer runs empty.
    m_buffer.reserve(1024);
}

void Deserializer::addStreamData(const unsigned char* bytes, unsigned int n)
{
    if (m_start > 0) {
        m_buffer.remove(0, int(m_start));
        m_start = 0;
    }
    if (n > 0)
        m_buffer.append(reinterpret_cast<const char*>(bytes), int(n));
}

void Deserializer::addStreamData(const QByteArray& bytes)
{
    addStreamData(reinterpret_cast<const unsigned char*>(bytes.constData()), unsigned(bytes.size()));
}

QByteArray Deserializer::streamData() const
{
    return m_buffer.mid(int(m_start));
}

void Deserializer::flushStreamData()
{
    m_buffer.resize(0);
    m_start = 0;
}

void Deserializer::consume(quint32 n)
{
    m_start += n;
    if (m_start >= quint32(m_buffer.size()))
        flushStreamData();
}

Deserializer::ParseResult Deserializer::parseData()
{
    const quint32 count = bufferedCount();
    if (count <= 4)
        return NoFrame;

    const auto* data = reinterpret_cast<const unsigned char*>(m_buffer.constData()) + m_start;
    ParseResult result = NoFrame;
    // When the scan finds nothing, all but the last four bytes go: they may be
    // the start of a preamble.
    quint32 consumed = count - 4;

    // A preamble that begins in the last four bytes is left for a later call.
    const quint32 lastStart = count - 5;
    for (quint32 pos = 0; pos <= lastStart; ++pos) {
        const void* hit = std::memchr(data + pos, FirstPreambleByte, lastStart - pos + 1);
        if (!hit)
            break;
        pos = quint32(static_cast<const unsigned char*>(hit) - data);
        if (readLe32(data + pos) != MessageFrame::PreambleValue)
            continue;

        const quint32 available = count - pos;
        if (available < MessageFrame::HeaderSize) {
            result = Incomplete;
            consumed = pos;
            break;
        }
        const quint32 len = readLe32(data + pos + 4);
        // No peer sends more than MaxLength bytes: a larger length is a damaged
        // header, and waiting for it would stall the link.
        if (len < MessageFrame::MinLength || len > MessageFrame::MaxLength) {
            result = Invalid;
            continue;
        }
        if (available < len) {
            result = Incomplete;
            consumed = pos;
            break;
        }

        const auto* frame = reinterpret_cast<const char*>(data + pos);
        m_crcCallback(QByteArray(frame, int(len - MessageFrame::CrcSize)), m_frame);
        const quint32 computedCrc = m_frame.crc32().value();
        const quint32 receivedCrc = readLe32(data + pos + len - MessageFrame::CrcSize);
        const bool parsed = m_frame.deserialize(QByteArray(frame, int(len)));

        if (receivedCrc == computedCrc) {
            if (parsed) {
                result = Valid;
                consumed = pos + len;
                break;
            }
            qCWarning(lcProtocol, "Deserializer::parseData() deserialize invalid");
            result = Invalid;
            continue;
        }
        if (parsed) {
            // Reported once so that the peer gets a Nack; only the first byte goes,
            // so a real frame hidden inside the damaged one is still found.
            qCWarning(lcProtocol, "Deserializer::parseData() wrong CRC");
            result = WrongCrc;
            consumed = pos + 1;
            break;
        }
        qCWarning(lcProtocol, "Deserializer::parseData() wrong CRC and invalid");
        result = Invalid;
    }

    consume(consumed);
    return result;
}

} // namespace ZyrProtocol
