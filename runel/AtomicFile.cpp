#include "AtomicFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Runel {
namespace AtomicFile {

namespace {

// A fresh name beside the target, created exclusively so no other writer shares it.
int createTemporary(const QByteArray& target, QByteArray* temporary)
{
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        QByteArray name = target + '.';
        for (int i = 0; i < 6; ++i)
            name += letters[QRandomGenerator::global()->bounded(int(sizeof letters) - 1)];
        // 0666: the umask decides a new file's permissions, as for any file the program creates.
        const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            *temporary = name;
            return fd;
        }
        if (errno != EEXIST)
            return -1;
    }
    return -1;
}

bool writeAll(int fd, const QByteArray& content)
{
    const char* data = content.constData();
    qint64 left = content.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, data, size_t(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        left -= n;
    }
    return true;
}

mode_t modeOf(QFileDevice::Permissions permissions)
{
    static const struct
    {
        QFileDevice::Permission permission;
        mode_t mode;
    } bits[] = {
        { QFileDevice::ReadOwner, S_IRUSR }, { QFileDevice::WriteOwner, S_IWUSR }, { QFileDevice::ExeOwner, S_IXUSR },
        { QFileDevice::ReadGroup, S_IRGRP }, { QFileDevice::WriteGroup, S_IWGRP }, { QFileDevice::ExeGroup, S_IXGRP },
        { QFileDevice::ReadOther, S_IROTH }, { QFileDevice::WriteOther, S_IWOTH }, { QFileDevice::ExeOther, S_IXOTH },
    };
    mode_t mode = 0;
    for (const auto& bit : bits)
        if (permissions & bit.permission)
            mode |= bit.mode;
    return mode;
}

// Before any byte is written, so a file meant for the owner alone is never readable by others.
bool applyPermissions(int fd, const QByteArray& target, QFileDevice::Permissions permissions)
{
    if (permissions)
        return ::fchmod(fd, modeOf(permissions)) == 0;
    struct stat existing
    { };
    if (::stat(target.constData(), &existing) != 0)
        return true;
    return ::fchmod(fd, existing.st_mode & 07777) == 0;
}

// The file a write to path replaces: the end of a chain of symbolic links, or path itself.
QString writtenFile(const QString& path)
{
    QString file = path;
    // As the kernel does (ELOOP), a chain this long is a loop: write it as it stands.
    for (int hops = 0; hops < 40; ++hops) {
        const QFileInfo info(file);
        if (!info.isSymLink())
            return file;
        file = info.symLinkTarget();
    }
    return path;
}

} // namespace

int removeTemporaries(const QString& path)
{
    const QFileInfo info(writtenFile(path));
    QDir dir = info.absoluteDir();
    const QRegularExpression temporary(QLatin1Char('^') + QRegularExpression::escape(info.fileName())
                                       + QStringLiteral("\\.[A-Za-z0-9]{6}$"));
    int removed = 0;
    const QStringList names
        = dir.entryList({ info.fileName() + QStringLiteral(".??????") }, QDir::Files | QDir::Hidden);
    for (const QString& name : names)
        if (temporary.match(name).hasMatch() && !QFileInfo(dir.filePath(name)).isSymLink() && dir.remove(name))
            ++removed;
    return removed;
}

Result write(const QString& linkOrPath, const QByteArray& content, QFileDevice::Permissions permissions,
             Durability durability)
{
    const QString path = writtenFile(linkOrPath);
    const QByteArray target = QFile::encodeName(path);
    // A folder in the target's place is never replaced; not even a temporary file is made.
    if (QFileInfo(path).isDir())
        return Result::CannotCreate;
    QByteArray temporary;
    const int fd = createTemporary(target, &temporary);
    if (fd < 0)
        return Result::CannotCreate;
    bool ok = applyPermissions(fd, target, permissions) && writeAll(fd, content)
        && (durability == Durability::Unsynced || ::fsync(fd) == 0);
    // Some file systems report a deferred write error only here; the rename must not follow it.
    ok = ::close(fd) == 0 && ok;
    if (!ok || std::rename(temporary.constData(), target.constData()) != 0) {
        ::unlink(temporary.constData());
        return Result::CannotWrite;
    }
    // The content is in place whatever this says; only its surviving a power cut is less sure.
    if (durability == Durability::Synced)
        syncDirectoryOf(path);
    return Result::Written;
}

bool renameOver(const QString& from, const QString& to)
{
    return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

bool syncDirectoryOf(const QString& path)
{
    const QByteArray dir = QFile::encodeName(QFileInfo(path).absolutePath());
    const int fd = ::open(dir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

} // namespace AtomicFile
} // namespace Runel
