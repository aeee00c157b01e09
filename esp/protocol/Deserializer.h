#pragma once

#include "EspCrc32.h"
#include "MessageFrame.h"

namespace ZyrProtocol {

// Receive buffer and frame parser. It finds frames by their preamble, so it
// resynchronises by itself after junk, lost bytes or damaged frames.
class Deserializer
{
public:
    enum ParseResult {
        NoFrame = 0,    // fewer than five bytes buffered, or no preamble in the scanned bytes
        Incomplete = 1, // a preamble was found, the rest of its frame is not buffered yet
        Invalid = 2,    // only unusable frames were met (bad length, fields that do not parse)
        WrongCrc = 3,   // a frame whose fields parse but whose CRC differs; messageFrame() holds it
        Valid = 4,      // a complete frame with a correct CRC; messageFrame() holds it
    };

    // An empty callback means the link's own CRC (storeFrameCrc).
    explicit Deserializer(CrcCallback callback = storeFrameCrc);

    void addStreamData(const unsigned char* bytes, unsigned int n);
    void addStreamData(const QByteArray& bytes);

    // One parse step. Call it again while it returns WrongCrc or Valid.
    ParseResult parseData();

    // The frame of the last parseData(); meaningful after WrongCrc and Valid only,
    // and valid until the next parseData().
    MessageFrame& messageFrame() { return m_frame; }
    const MessageFrame& messageFrame() const { return m_frame; }

    bool hasData() const { return bufferedCount() != 0; }
    // A copy of the buffered bytes.
    QByteArray streamData() const;
    // Drops every buffered byte.
    void flushStreamData();

private:
    quint32 bufferedCount() const { return quint32(m_buffer.size()) - m_start; }
    void consume(quint32 n);

    CrcCallback m_crcCallback;
    // Buffered bytes are m_buffer[m_start ...]; consumed bytes are only skipped
    // here and moved out when new data arrives, so many frames in one chunk
    // cost no repeated moves.
    QByteArray m_buffer;
    quint32 m_start = 0;
    MessageFrame m_frame;
};

} // namespace ZyrProtocol
