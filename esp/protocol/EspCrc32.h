#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <functional>

namespace ZyrProtocol {

class MessageFrame;

// CRC-32/BZIP2 (polynomial 0x04C11DB7, most significant bit first, start and final
// XOR 0xFFFFFFFF) as the ESP32 ROM computes it. crc 0 starts a new CRC; passing a
// previous result continues it over further bytes. Length 0 returns crc unchanged.
quint32 esp_rom_crc32_be(quint32 crc, const quint8* bytes, quint32 length);

// Computes the CRC of bytes and stores it in frame.crc32(). Serializer and
// Deserializer call it for every frame they write or test.
using CrcCallback = std::function<void(const QByteArray& bytes, MessageFrame& frame)>;

// The link's own callback: esp_rom_crc32_be(0, bytes, size of bytes).
void storeFrameCrc(const QByteArray& bytes, MessageFrame& frame);

} // namespace ZyrProtocol
