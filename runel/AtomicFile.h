#pragma once

#include <QByteArray>
#include <QFileDevice>
#include <QString>

namespace Runel {

// The one way the system replaces a file whole (settings, recipes, last state, update state,
// calibration): the new content goes to a temporary file beside the target, is synced, and
// is then renamed over the target, whose directory is synced last. A reader sees the old
// content or the new one, never a part; a power cut leaves one of the two. Any failed or
// short write, failed sync or failed rename returns false and leaves the target untouched.
namespace AtomicFile {

enum class Durability {
    // Content and rename reach the disc before write() returns.
    Synced,
    // Atomic for readers, but left to the kernel's write-back: for a rewrite whose loss in a
    // power cut costs nothing a reader relies on (a progress figure between two states).
    Unsynced,
};

enum class Result {
    Written,
    CannotCreate, // a folder in the target's place, or no temporary file beside it (missing
                  // or read-only directory ...)
    CannotWrite,  // a short or failed write, sync or rename; the target is untouched
};

// Without permissions the target keeps those it has; a new file gets 0666 less the umask.
// The temporary file is "<path>.XXXXXX" and carries the final permissions from the start.
// A symbolic link at path is written through: its target gets the content, the link stays.
Result write(const QString& path, const QByteArray& content, QFileDevice::Permissions permissions = {},
             Durability durability = Durability::Synced);

// Removes the temporary files a cut write() to path left behind; run once at start, before
// the first write. The number of files removed.
int removeTemporaries(const QString& path);

// rename(2) of one name over another in the same directory; false when it failed.
bool renameOver(const QString& from, const QString& to);

// Makes the renames in the directory of path last; false when the directory cannot be synced.
bool syncDirectoryOf(const QString& path);

} // namespace AtomicFile

} // namespace Runel
