#pragma once

#include "EspCrc32.h"
#include "MessageFrame.h"

namespace ZyrProtocol {

// Turns a frame into its bytes: fills in preamble, length and CRC.
class Serializer
{
public:
    // An empty callback means the link's own CRC (storeFrameCrc).
    explicit Serializer(CrcCallback callback = storeFrameCrc);

    // Sets the frame's preamble, length and crc32; the frame's own buffer and
    // serializedData() then hold the complete frame bytes.
    void serialize(MessageFrame& frame);
    const QByteArray& serializedData() const { return m_output; }

private:
    CrcCallback m_crcCallback;
    QByteArray m_output;
};

} // namespace ZyrProtocol
