/*
 * Writes and reads the frame field made of one type byte and the payload it names. setValue()
 * keeps type and payload matched, and deserializeData() swaps the old payload for one made by
 * createPayload(), which then reads its own fields.
 */
#include "MessageFrame.h"

namespace ZyrProtocol {

namespace Payload {

MessagePayloadRef::MessagePayloadRef(ProtoApi::Message* owner)
    : DataBase(owner)
{
}

MessagePayloadRef::~MessagePayloadRef() = default;

void MessagePayloadRef::setValue(std::unique_ptr<MessagePayload> payload)
{
    // The type is read before the move, which leaves payload null.
    m_type = payload ? payload->payloadType() : PayloadType::None;
    m_payload = std::move(payload);
}

void MessagePayloadRef::serializeData() const
{
    if (!message())
        return;
    const quint8 type = static_cast<quint8>(m_type);
    message()->serializeData(&type, 1);
    if (m_payload) {
        m_payload->serialize();
        const QByteArray& bytes = m_payload->serializedData();
        message()->serializeData(bytes.constData(), unsigned(bytes.size()));
    }
}

bool MessagePayloadRef::deserializeData(ProtoApi::Message& source)
{
    quint8 type = 0;
    const bool haveType = source.deserializeData(&type, 1);
    // The payload of the previous frame goes in any case; type and payload stay in step.
    setValue(nullptr);
    if (!haveType)
        return false;
    // None and unknown types give no payload: m_type becomes None, whatever the byte was, and the
    // read fails.
    setValue(createPayload(static_cast<PayloadType>(type)));
    return m_payload && m_payload->deserialize(source);
}

quint32 MessagePayloadRef::size() const
{
    return 1 + (m_payload ? m_payload->size() : 0);
}

} // namespace Payload

MessageFrame::MessageFrame() = default;

MessageFrame::~MessageFrame() = default;

} // namespace ZyrProtocol
