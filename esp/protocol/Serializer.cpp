#include "Serializer.h"

namespace ZyrProtocol {

Serializer::Serializer(CrcCallback callback)
    : m_crcCallback(callback ? std::move(callback) : CrcCallback(storeFrameCrc))
{
}

void Serializer::serialize(MessageFrame& frame)
{
    frame.preamble().setValue(MessageFrame::PreambleValue);
    // The length counts the CRC bytes too, whatever they hold yet.
    frame.length().setValue(frame.size());
    frame.serialize();
    m_output = frame.serializedData();
    m_output.chop(int(frame.crc32().size()));
    m_crcCallback(m_output, frame);
    frame.serialize();
    m_output = frame.serializedData();
}

} // namespace ZyrProtocol
