#include "StorageFileName.h"

#include "SwUpdateStateFile.h"

#include <QFileInfo>

namespace StorageFileName {

namespace {
// NAME_MAX of the file systems the grinder uses.
const int maxNameBytes = 255;
// They reorder what a person reads: "gpj.exe" shows as "exe.jpg".
bool isBidiControl(QChar c)
{
    const ushort u = c.unicode();
    return u == 0x061c || u == 0x200e || u == 0x200f || (u >= 0x202a && u <= 0x202e) || (u >= 0x2066 && u <= 0x2069);
}

} // namespace

QString fromWire(const QByteArray& bytes)
{
    // Every byte, a NUL included: a name must never be cut short into another name.
    const QString name = QString::fromUtf8(bytes.constData(), bytes.size());
    // The decoder drops a leading byte-order mark and turns what is no UTF-8 into U+FFFD:
    // two names on the wire would reach one file. Only a name that is its own UTF-8 counts.
    return name.toUtf8() == bytes ? name : QString();
}

bool isAcceptable(const QString& name)
{
    // Also covers "." and "..": a hidden name would not be listed where people look.
    if (name.isEmpty() || name.startsWith(QLatin1Char('.')) || name.toUtf8().size() > maxNameBytes)
        return false;
    for (const QChar c : name) {
        if (c == QLatin1Char('/') || c.category() == QChar::Other_Control || isBidiControl(c))
            return false;
    }
    return name != QFileInfo(QString::fromLatin1(SwUpdateStateFile::Path)).fileName()
        && name != QLatin1String("rootfs_version");
}

} // namespace StorageFileName
