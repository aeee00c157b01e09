#pragma once

#include <QByteArray>
#include <QtGlobal>

// Payload fields of the application messages, as both ends of the MCU link write and read
// them: little-endian words and fixed-size text fields padded with zero bytes.
namespace UpppFields {

quint16 u16At(const QByteArray& bytes, int offset);
QByteArray u16Bytes(quint16 value);

// The bytes of a fixed field up to its first zero byte.
QByteArray textAt(const QByteArray& bytes, int offset, int size);

// The bytes cut or zero-padded to exactly size bytes.
QByteArray padded(const QByteArray& bytes, int size);

// The bytes zero-padded to at least size bytes; longer ones stay whole.
QByteArray paddedWhole(const QByteArray& bytes, int size);

} // namespace UpppFields
