#pragma once

#include <QString>

// A consistent copy of a live SQLite database through SQLite's online backup, so that an
// archive never holds a file caught in the middle of a write.
namespace DatabaseSnapshot {

bool copy(const QString& sourcePath, const QString& targetPath);

} // namespace DatabaseSnapshot
