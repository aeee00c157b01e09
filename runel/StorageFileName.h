#pragma once

#include <QString>

// File names that arrive from web and WebSocket clients name a file directly inside its
// folder ("/storage" for uploads, downloads and packages), never one of the system's own.
namespace StorageFileName {

// False for "", ".", "..", names holding '/' or control characters, names starting with
// '.', names over 255 bytes in UTF-8 and the files the system keeps in that folder.
bool isAcceptable(const QString& name);

} // namespace StorageFileName
