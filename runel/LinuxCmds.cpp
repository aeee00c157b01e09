/*
 * Fills a disk-usage record for a path in two ways. df() runs the df program and parses the second
 * line of its answer; diskUsage() takes the sizes from statvfs and the device and mount point from
 * /proc/self/mounts. Both write to the caller's record only after the last check that can fail.
 * The helpers between them serve diskUsage() alone.
 */
#include "LinuxCmds.h"

#include "PlatformRunner.h"
#include "RunelLog.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <sys/statvfs.h>

#include <limits>

bool LinuxCmds::df(const QString& path, dfData_t& data, int timeoutMs)
{
    const Runel::PlatformRunner::Result result = Runel::PlatformRunner::run(QStringLiteral("df"), { path }, timeoutMs);
    if (!result.started || !result.finished) {
        qCCritical(lcRunel) << "LinuxCmds::df() QProcess failed or timed out";
        return false;
    }

    QByteArray output = result.standardOutput;
    const int nul = output.indexOf('\0');
    if (nul >= 0)
        output.truncate(nul);
    // Empty parts are kept so that the data line stays at index 1. The line feed that ends the
    // answer adds an empty last part, so more than two parts are normal.
    const QStringList lines = QString::fromLocal8Bit(output).split(QLatin1Char('\n'), Qt::KeepEmptyParts);
    if (lines.size() < 2) {
        qCCritical(lcRunel) << "LinuxCmds::df() illegal output line num != 2\n" << lines;
        return false;
    }

    const QString line = lines.at(1);
    // Columns are padded with a varying number of blanks, so a run of them counts as one
    // separator. A device or mount point that holds a blank gives more than six columns and is
    // refused.
    const QStringList columns = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (columns.size() != 6) {
        qCCritical(lcRunel).noquote() << QStringLiteral("LinuxCmds::df() illegal output params, expected 6 columns, <")
                + line + QLatin1Char('>');
        return false;
    }

    data.fileSystem = columns.at(0);
    data.blocks1K = columns.at(1).toInt(nullptr, 10);
    data.used = columns.at(2).toInt(nullptr, 10);
    data.available = columns.at(3).toInt(nullptr, 10);
    // The percent sign is cut off before the number is read: "42%" gives 42. A column that is no
    // number, such as "-", gives 0.
    data.usePercent = columns.at(4).chopped(1).toInt(nullptr, 10);
    data.mountedOn = columns.at(5);
    return true;
}

namespace {

// The mount table escapes blanks, tabs, line feeds and backslashes as octal "\ooo".
QByteArray unescapeMountField(const QByteArray& field)
{
    if (!field.contains('\\'))
        return field;
    QByteArray out;
    for (int i = 0; i < field.size(); ++i) {
        // Three characters must follow the backslash: "\040" is octal 40, so 32, a blank. If they
        // do not read as octal, the backslash is kept as it stands.
        if (field[i] == '\\' && i + 3 < field.size()) {
            bool ok = false;
            const int code = field.mid(i + 1, 3).toInt(&ok, 8);
            if (ok) {
                out.append(char(code));
                i += 3;
                continue;
            }
        }
        out.append(field[i]);
    }
    return out;
}

bool isInside(const QByteArray& path, const QByteArray& mountPoint)
{
    // The prefix must end at a slash: /data holds /data/log but not /database. The root is a case
    // of its own because its slash already belongs to the prefix.
    return mountPoint == "/" || path == mountPoint
        || (path.startsWith(mountPoint) && path.size() > mountPoint.size() && path[mountPoint.size()] == '/');
}

int kibClamped(unsigned long long units, unsigned long long unitSize)
{
    const unsigned long long kib = units * unitSize / 1024;
    // Clamped because the record holds int: 1000 units of 4096 bytes give 4000, while a size above
    // 2147483647 KiB reads as that maximum.
    return kib > unsigned(std::numeric_limits<int>::max()) ? std::numeric_limits<int>::max() : int(kib);
}

} // namespace

bool LinuxCmds::diskUsage(const QString& path, dfData_t& data)
{
    // Links are resolved first, as the table lists real mount points. A path that does not exist
    // comes back empty.
    const QString canonical = QFileInfo(path).canonicalFilePath();
    struct statvfs fs;
    if (canonical.isEmpty() || ::statvfs(QFile::encodeName(canonical).constData(), &fs) != 0)
        return false;

    // The kernel's own table, as df reads it: the mount that holds the path, last one wins.
    QFile mounts(QStringLiteral("/proc/self/mounts"));
    if (!mounts.open(QIODevice::ReadOnly))
        return false;
    // Only the first two fields count, found in place: a container lists hundreds of
    // mounts, read every ten seconds.
    const QByteArray target = QFile::encodeName(canonical);
    const QByteArray table = mounts.readAll();
    QByteArray device;
    QByteArray mountPoint;
    for (int start = 0; start < table.size();) {
        int end = table.indexOf('\n', start);
        if (end < 0)
            end = table.size();
        // This is a view into table without a copy, so table must stay alive and unchanged during
        // the loop.
        const QByteArray line = QByteArray::fromRawData(table.constData() + start, end - start);
        start = end + 1;
        const int firstBlank = line.indexOf(' ');
        if (firstBlank < 0)
            continue;
        int secondBlank = line.indexOf(' ', firstBlank + 1);
        if (secondBlank < 0)
            secondBlank = line.size();
        const QByteArray point = unescapeMountField(line.mid(firstBlank + 1, secondBlank - firstBlank - 1));
        // The longest mount point wins, so /data beats / for /data/log; with equal length the
        // later line replaces the earlier.
        if (isInside(target, point) && point.size() >= mountPoint.size()) {
            device = unescapeMountField(line.left(firstBlank));
            mountPoint = point;
        }
    }
    if (mountPoint.isEmpty())
        return false;

    const unsigned long long unit = fs.f_frsize ? fs.f_frsize : fs.f_bsize;
    const unsigned long long used = fs.f_blocks - fs.f_bfree;
    // Free blocks reserved for root are left out: with 100 blocks, 40 free and 30 available, 60 of
    // 90 are used, which gives 67 percent.
    const unsigned long long usable = used + fs.f_bavail;
    data.fileSystem = QFile::decodeName(device);
    data.blocks1K = kibClamped(fs.f_blocks, unit);
    data.used = kibClamped(used, unit);
    data.available = kibClamped(fs.f_bavail, unit);
    // df rounds the percentage up.
    data.usePercent = usable ? int((used * 100 + usable - 1) / usable) : 0;
    data.mountedOn = QFile::decodeName(mountPoint);
    return true;
}
