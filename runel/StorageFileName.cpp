#include "StorageFileName.h"

#include "SwUpdateStateFile.h"

#include <QFileInfo>

namespace StorageFileName {

namespace {
// NAME_MAX of the file systems the grinder uses.
const int maxNameBytes = 255;
} // namespace

bool isAcceptable(const QString& name)
{
    // Also covers "." and "..": a hidden name would not be listed where people look.
    if (name.isEmpty() || name.startsWith(QLatin1Char('.')) || name.toUtf8().size() > maxNameBytes)
        return false;
    for (const QChar c : name) {
        if (c == QLatin1Char('/') || c.category() == QChar::Other_Control)
            return false;
    }
    return name != QFileInfo(QString::fromLatin1(SwUpdateStateFile::Path)).fileName()
        && name != QLatin1String("rootfs_version");
}

} // namespace StorageFileName
