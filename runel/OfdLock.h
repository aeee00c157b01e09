#pragma once

#include <QString>

// Open-file-description locks: they conflict between two opens in one process as between
// two processes, can be tested without being taken, and are shared by every descriptor
// copied from the one that took them, in children too. The kernel drops one when the last
// of those descriptors is closed, so a holder that ends leaves nothing behind.
namespace Runel::OfdLock {

// An exclusive lock on the whole file of fd, taken without waiting; false while another
// open of the file holds one.
bool lockWhole(int fd);
// Whether any open of the file at path, in this process or another, holds a lock on it.
bool isLocked(const QString& path);

} // namespace Runel::OfdLock
