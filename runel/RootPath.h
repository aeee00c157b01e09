#pragma once

#include <QString>

namespace Runel {

// Every file and device path of the programs is rootPath() + the absolute path.
// On the grinder the root is empty; a PC build takes it from ZYR_ROOT so that no
// PC run can touch the host's own /config, /log or /dev/watchdog.
QString rootPath();

// For in-process tests: one temporary root per test.
void setRootPath(const QString& root);

// rootPath() + absolutePath.
QString rootedPath(const QString& absolutePath);

// Makes sure the directory that will hold filePath exists; never creates the file.
bool ensureExistingDirectory(const QString& filePath);

// False (with a critical message) when a PC build has no root: the programs refuse to start.
bool isRootConfigured();

} // namespace Runel
