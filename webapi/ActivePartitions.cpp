#include "ActivePartitions.h"

#include "RootPath.h"

#include <QFile>

#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace {

// The mount table escapes blanks, tabs, line feeds and backslashes as octal "\ooo".
QString unescape(const QByteArray& field)
{
    QByteArray out;
    for (int i = 0; i < field.size(); ++i) {
        bool ok = false;
        const int code = field[i] == '\\' && i + 3 < field.size() ? field.mid(i + 1, 3).toInt(&ok, 8) : 0;
        if (ok) {
            out.append(char(code));
            i += 3;
        } else {
            out.append(field[i]);
        }
    }
    return QString::fromLocal8Bit(out);
}

// What "df" lists for the mount point, in the mount table's order: the first device.
QString deviceMountedOn(const QString& mountTable, const QString& mountPoint)
{
    QFile file(mountTable);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    for (const QByteArray& line : file.readAll().split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() >= 2 && unescape(fields[1]) == mountPoint)
            return unescape(fields[0]);
    }
    return QString();
}

// What "rdev" prints: the block device whose number is the root folder's device, found by
// its number in sysfs ("DEVNAME=" of its uevent) rather than by scanning "/dev".
QString rootDevice(const QString& root, const QString& sysBlock)
{
    struct stat info
    { };
    if (::stat(QFile::encodeName(root).constData(), &info) != 0)
        return QString();
    QFile uevent(sysBlock + QStringLiteral("/%1:%2/uevent").arg(major(info.st_dev)).arg(minor(info.st_dev)));
    if (!uevent.open(QIODevice::ReadOnly))
        return QString();
    for (const QByteArray& line : uevent.readAll().split('\n')) {
        if (line.startsWith("DEVNAME="))
            return QStringLiteral("/dev/") + QString::fromLocal8Bit(line.mid(8).trimmed());
    }
    return QString();
}

} // namespace

ActivePartitions ActivePartitions::read(const QString& mountTable, const QString& root, const QString& sysBlock)
{
    ActivePartitions partitions;
    partitions.app = deviceName(deviceMountedOn(mountTable, Runel::rootedPath(QStringLiteral("/usr/local"))));
    partitions.rootFs = deviceName(rootDevice(root, sysBlock));
    return partitions;
}

ActivePartitions ActivePartitions::read()
{
    return read(QStringLiteral("/proc/self/mounts"), Runel::rootedPath(QStringLiteral("/")),
                Runel::rootedPath(QStringLiteral("/sys/dev/block")));
}

QString ActivePartitions::deviceName(const QString& devicePath)
{
    const QStringList parts = devicePath.split(QLatin1Char('/'));
    return parts.size() > 2 && !parts[2].isEmpty() ? parts[2] + QLatin1Char('\n') : QString();
}
