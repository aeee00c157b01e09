#pragma once

#include <QByteArray>
#include <QString>

// File names that arrive from web and WebSocket clients name a file directly inside its
// folder ("/storage" for uploads, downloads and packages), never one of the system's own.
namespace StorageFileName {

// False for "", ".", "..", names holding '/', control characters (NUL too) or
// bidirectional controls, names starting with '.', names over 255 bytes in UTF-8 and the
// files the system keeps in that folder.
bool isAcceptable(const QString& name);

// A name as a link field carries it: all of its bytes as UTF-8. Empty, and so refused, for
// bytes that are no well-formed UTF-8 or that open with a byte-order mark.
QString fromWire(const QByteArray& bytes);

} // namespace StorageFileName
