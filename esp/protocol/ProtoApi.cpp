/*
 * Turns records into bytes and back by walking the field pointers collected during construction.
 * Writing empties the owner's buffer and lets each field append to it; reading moves one position
 * through a buffer until a field finds too few bytes. Buffer and position are mutable, so even
 * const calls change them and one record must not be used from two threads at once.
 */
#include "ProtoApi.h"

#include "ProtocolLog.h"

#include <cstring>

namespace ZyrProtocol {
namespace ProtoApi {

Message::Message() = default;

Message::~Message()
{
    // The derived class's fields are already destroyed here; their pointers are dropped without
    // being followed.
    m_fields.clear();
}

Message& Message::operator=(const Message& other)
{
    if (this != &other) {
        m_buffer = other.m_buffer;
        m_readPosition = other.m_readPosition;
    }
    return *this;
}

void Message::registerData(DataBase* field)
{
    m_fields.append(field);
}

void Message::serialize() const
{
    m_buffer.clear();
    m_buffer.reserve(int(size()));
    for (const DataBase* field : m_fields)
        field->serializeData();
}

bool Message::deserialize(const QByteArray& bytes)
{
    m_buffer = bytes;
    m_readPosition = 0;
    for (DataBase* field : qAsConst(m_fields)) {
        // Fields read before the failure keep their new values, so false leaves the record partly
        // overwritten.
        if (!field->deserializeData())
            return false;
    }
    // Rejects surplus input: five bytes for a lone U32 field leave the position at 4.
    if (m_readPosition != quint32(bytes.size())) {
        qCWarning(lcProtocol, "Message::deserialize() parsed data not matching to message end");
        return false;
    }
    return true;
}

bool Message::deserialize(Message& source)
{
    for (DataBase* field : qAsConst(m_fields)) {
        if (!field->deserializeData(source))
            return false;
    }
    return true;
}

void Message::serializeData(const void* bytes, unsigned int n) const
{
    if (n > 0)
        m_buffer.append(static_cast<const char*>(bytes), int(n));
}

bool Message::deserializeData(void* target, unsigned int n) const
{
    // Comparing with the rest avoids adding n to the position, a sum that could wrap round.
    if (n > remaining())
        return false;
    if (n > 0) {
        std::memcpy(target, m_buffer.constData() + m_readPosition, n);
        m_readPosition += n;
    }
    return true;
}

unsigned int Message::size() const
{
    unsigned int total = 0;
    for (const DataBase* field : m_fields)
        total += field->size();
    return total;
}

DataBase::DataBase(Message* owner)
    : m_owner(owner)
{
    if (m_owner)
        m_owner->registerData(this);
}

DataBase::~DataBase() = default;

bool DataBase::deserializeData()
{
    return m_owner && deserializeData(*m_owner);
}

DataString::DataString(Message* owner)
    : DataBase(owner)
{
}

void DataString::setValue(const QByteArray& bytes)
{
    if (bytes.size() > MaxLength) {
        qCWarning(lcProtocol) << "DataString::setValue() value of" << bytes.size() << "bytes cut to" << MaxLength;
        m_value = bytes.left(MaxLength);
        return;
    }
    m_value = bytes;
}

void DataString::serializeData() const
{
    if (!message())
        return;
    // The cast loses nothing, as setValue() and the two-byte count on reading keep the size within
    // 65535. A size of 300 gives the prefix 2C 01.
    const quint16 count = quint16(m_value.size());
    const unsigned char prefix[2]
        = { static_cast<unsigned char>(count & 0xFF), static_cast<unsigned char>(count >> 8) };
    message()->serializeData(prefix, 2);
    message()->serializeData(m_value.constData(), count);
}

bool DataString::deserializeData(Message& source)
{
    unsigned char prefix[2];
    if (!source.deserializeData(prefix, 2)) {
        m_value.clear();
        return false;
    }
    const quint32 count = quint32(prefix[0]) | (quint32(prefix[1]) << 8);
    // Only allocate for bytes that are really there.
    if (count > source.remaining()) {
        // The two count bytes stay consumed; the source's position is not moved back.
        m_value.clear();
        return false;
    }
    m_value.resize(int(count));
    return source.deserializeData(m_value.data(), count);
}

} // namespace ProtoApi
} // namespace ZyrProtocol
