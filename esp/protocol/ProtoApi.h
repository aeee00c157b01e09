#pragma once

#include <QByteArray>
#include <QVector>
#include <QtGlobal>

#include <type_traits>

namespace ZyrProtocol {
namespace ProtoApi {

class DataBase;

// A record on the wire: its fields' bytes in registration order, nothing else
// (no tags, no padding, little-endian). Fields register themselves while the
// concrete record constructs them, so member declaration order is wire order.
class Message
{
public:
    Message();
    virtual ~Message();

    // A record cannot be copy-constructed (its fields would keep the old owner);
    // assignment copies only the working state, the field list stays our own.
    Message(const Message&) = delete;
    Message& operator=(const Message& other);

    // Called by the DataBase constructor only.
    void registerData(DataBase* field);
    // The registered fields in wire order (not owned).
    const QVector<DataBase*>& fields() const { return m_fields; }

    // Empties the buffer and appends every field's bytes.
    void serialize() const;
    // Bytes of the last serialize(), or the input of the last top-level deserialize().
    const QByteArray& serializedData() const { return m_buffer; }

    // Top-level read: the fields must end exactly at the end of bytes.
    bool deserialize(const QByteArray& bytes);
    // Nested read from source's buffer at source's read position; no end check.
    bool deserialize(Message& source);

    // Appends n bytes to the buffer.
    void serializeData(const void* bytes, unsigned int n) const;
    // Copies the next n bytes and advances; false (and nothing moves) when fewer remain.
    bool deserializeData(void* target, unsigned int n) const;

    // Wire size of all fields.
    unsigned int size() const;

    quint32 readPosition() const { return m_readPosition; }
    quint32 remaining() const { return quint32(m_buffer.size()) - m_readPosition; }

private:
    QVector<DataBase*> m_fields;
    mutable QByteArray m_buffer;
    mutable quint32 m_readPosition = 0;
};

// A field of a record. It appends its bytes to its owner's buffer and reads them back.
class DataBase
{
public:
    explicit DataBase(Message* owner);
    virtual ~DataBase();

    DataBase(const DataBase&) = delete;
    // Values only: the owner never changes.
    DataBase& operator=(const DataBase&) { return *this; }

    virtual void serializeData() const = 0;
    virtual bool deserializeData(Message& source) = 0;
    virtual quint32 size() const = 0;

    // Reads from the owner's own buffer.
    bool deserializeData();

    Message* message() { return m_owner; }
    const Message* message() const { return m_owner; }

private:
    Message* m_owner;
};

namespace Detail {
template <typename T, bool IsEnum = std::is_enum<T>::value>
struct WireInt
{
    using type = std::make_unsigned_t<T>;
};
template <typename T>
struct WireInt<T, true>
{
    using type = std::make_unsigned_t<std::underlying_type_t<T>>;
};
template <>
struct WireInt<bool, false>
{
    using type = quint8;
};
} // namespace Detail

// One fixed-size value: its bytes little-endian, no length, no alignment.
// Every enumeration of the protocol has an unsigned byte as its underlying type,
// so any received byte is a value it can hold.
template <typename T>
class DataFixed : public DataBase
{
    static_assert(std::is_integral<T>::value || std::is_enum<T>::value,
                  "DataFixed holds integers, bools and enumerations");

public:
    using Wire = typename Detail::WireInt<T>::type;
    static constexpr quint32 Width = sizeof(Wire);

    explicit DataFixed(Message* owner)
        : DataBase(owner)
    {
    }
    DataFixed& operator=(const DataFixed&) = default;

    // A bool keeps the byte it was read with, so a frame re-serialises to exactly
    // the bytes received; any non-zero byte reads as true.
    T value() const
    {
        if constexpr (std::is_same<T, bool>::value)
            return m_wire != 0;
        else
            return static_cast<T>(m_wire);
    }
    void setValue(T value) { m_wire = static_cast<Wire>(value); }

    void serializeData() const override
    {
        if (!message())
            return;
        unsigned char bytes[Width];
        for (quint32 i = 0; i < Width; ++i)
            bytes[i] = static_cast<unsigned char>(quint64(m_wire) >> (8 * i));
        message()->serializeData(bytes, Width);
    }

    using DataBase::deserializeData;
    bool deserializeData(Message& source) override
    {
        unsigned char bytes[Width];
        if (!source.deserializeData(bytes, Width))
            return false;
        quint64 wire = 0;
        for (quint32 i = 0; i < Width; ++i)
            wire |= quint64(bytes[i]) << (8 * i);
        m_wire = static_cast<Wire>(wire);
        return true;
    }

    quint32 size() const override { return Width; }

private:
    Wire m_wire = 0;
};

// A byte string: u16 little-endian byte count, then the bytes.
class DataString : public DataBase
{
public:
    static constexpr int MaxLength = 0xFFFF;

    explicit DataString(Message* owner);
    DataString& operator=(const DataString&) = default;

    const QByteArray& value() const { return m_value; }
    // The count cannot express more than MaxLength bytes: a longer value is cut
    // there (with a warning) instead of putting a wrong count on the wire.
    void setValue(const QByteArray& bytes);

    void serializeData() const override;
    using DataBase::deserializeData;
    bool deserializeData(Message& source) override;
    quint32 size() const override { return quint32(m_value.size()) + 2; }

private:
    QByteArray m_value;
};

} // namespace ProtoApi
} // namespace ZyrProtocol
