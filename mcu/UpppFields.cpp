/*
 * Converts between payload bytes and the words or text fields stored in them, independent of any
 * message type.
 */
#include "UpppFields.h"

namespace UpppFields {

quint16 u16At(const QByteArray& bytes, int offset)
{
    // Both offset and offset + 1 must lie inside bytes. The casts prevent sign extension: 80 01
    // gives 0x0180.
    return static_cast<quint16>(static_cast<quint8>(bytes.at(offset))
                                | (static_cast<quint8>(bytes.at(offset + 1)) << 8));
}

QByteArray u16Bytes(quint16 value)
{
    QByteArray out;
    out.append(static_cast<char>(value & 0xFF));
    out.append(static_cast<char>(value >> 8));
    return out;
}

QByteArray textAt(const QByteArray& bytes, int offset, int size)
{
    QByteArray field = bytes.mid(offset, size);
    const int zero = field.indexOf('\0');
    if (zero >= 0)
        field.truncate(zero);
    return field;
}

QByteArray padded(const QByteArray& bytes, int size)
{
    QByteArray field = bytes.left(size);
    field.append(QByteArray(size - field.size(), '\0'));
    return field;
}

QByteArray paddedWhole(const QByteArray& bytes, int size)
{
    // With size 4, two bytes grow to four and six stay six.
    return bytes.size() >= size ? bytes : padded(bytes, size);
}

} // namespace UpppFields
