/*
 * Keeps one claim per object as a locked file in the temp directory, and answers questions about
 * other claims by walking those files. Both claiming methods go through take(), which opens,
 * locks, checks and fills the file. They look for an installation only afterwards and back out
 * through release() if one is in the way. The static queries keep no state: they read the texts of
 * the files that are locked at that moment.
 */
#include "UploadClaim.h"

#include "AtomicFile.h"
#include "InstallationClaim.h"
#include "OfdLock.h"
#include "SwUpdateStateFile.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Shared by the lock name and the directory filter, so a change here reaches both; programs built
// with different prefixes would not see each other's claims.
const char* const prefix = "ZyrUpload-";

// Relative and absolute spellings of a path give one lock name. Links are not resolved, so a file
// reached through two names has two claims.
QString absolute(const QString& path)
{
    return QFileInfo(path).absoluteFilePath();
}

// Named by a hash: a path of any length makes a short name.
QString lockPathOf(const QString& path)
{
    const QByteArray hash = QCryptographicHash::hash(absolute(path).toUtf8(), QCryptographicHash::Sha1).toHex();
    return QDir::tempPath() + QLatin1Char('/') + QLatin1String(prefix) + QString::fromLatin1(hash)
        + QStringLiteral(".lock");
}

struct Upload
{
    QString path;
    qint64 size = 0;
    qint64 pid = 0;
};

// Held upload claims; "upload <size> <pid> <path>" each.
QList<Upload> claimedUploads(const QString& exceptPath)
{
    // An empty exceptPath stays empty and so excludes no claim that carries a path.
    const QString except = exceptPath.isEmpty() ? QString() : absolute(exceptPath);
    QList<Upload> uploads;
    const QDir tmp(QDir::tempPath());
    for (const QString& name : tmp.entryList({ QLatin1String(prefix) + QStringLiteral("*.lock") }, QDir::Files)) {
        const QString lockPath = tmp.filePath(name);
        // A file without a lock is what a crashed holder left; its text no longer counts.
        if (!Runel::OfdLock::isLocked(lockPath))
            continue;
        QFile file(lockPath);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = file.read(8192);
        // A removal's claim has an empty text and drops out here.
        if (!text.startsWith("upload "))
            continue;
        // In "upload 5000 812 /storage/a b", blank is 11 and second is 15: the size is the 4
        // characters from 7, the pid the 3 from 12, and the path all from 16 on, blanks included.
        const int blank = text.indexOf(' ', 7);
        const int second = blank > 0 ? text.indexOf(' ', blank + 1) : -1;
        if (second < 0)
            continue;
        const Upload upload{ QString::fromUtf8(text.mid(second + 1)), text.mid(7, blank - 7).toLongLong(),
                             text.mid(blank + 1, second - blank - 1).toLongLong() };
        if (upload.path != except)
            uploads.append(upload);
    }
    return uploads;
}

} // namespace

UploadClaim::~UploadClaim()
{
    release();
}

bool UploadClaim::claimUpload(const QString& path, qint64 announcedSize)
{
    if (!take(path,
              "upload " + QByteArray::number(announcedSize) + ' ' + QByteArray::number(qint64(::getpid())) + ' '
                  + absolute(path).toUtf8()))
        return false;
    // Looked for once this claim is out: an installation that starts meanwhile sees it.
    if (InstallationClaim::isRunning()) {
        release();
        return false;
    }
    // An end left by an earlier upload is not this one's.
    QFile::remove(leftEndPath());
    return true;
}

bool UploadClaim::claim(const QString& path)
{
    // The empty text keeps this claim out of the upload counts. Only an installation of this very
    // path stands in the way, while claimUpload() gives way to any.
    if (!take(path, QByteArray()))
        return false;
    // The package of an installer that runs on after its starter ended.
    if (InstallationClaim::isInstalling(path)) {
        release();
        return false;
    }
    return true;
}

bool UploadClaim::take(const QString& path, const QByteArray& text)
{
    // The former claim goes first, so it is lost even when the new one fails.
    release();
    const QString lockPath = lockPathOf(path);
    const QByteArray encoded = QFile::encodeName(lockPath);
    // A holder that releases removes the file; a lock taken on a removed file is no claim.
    for (int attempt = 0; attempt < 3; ++attempt) {
        // O_CLOEXEC keeps the descriptor out of started programs, which could otherwise hold the
        // lock beyond this object's release.
        const int fd = ::open(encoded.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0)
            return false;
        if (!Runel::OfdLock::lockWhole(fd)) {
            ::close(fd);
            return false;
        }
        struct stat opened
        { };
        struct stat named
        { };
        // Between open and lock the former holder may have unlinked the file. The name is then
        // gone or leads to another inode, and the next attempt opens afresh.
        if (::fstat(fd, &opened) != 0 || ::stat(encoded.constData(), &named) != 0 || opened.st_ino != named.st_ino
            || opened.st_dev != named.st_dev) {
            ::close(fd);
            continue;
        }
        // Truncating removes the text of a crashed holder, which may be longer than the new one. A
        // short write counts as failure, since readers would parse a cut path.
        if (::ftruncate(fd, 0) != 0
            || (!text.isEmpty() && ::write(fd, text.constData(), size_t(text.size())) != text.size())) {
            ::unlink(encoded.constData());
            ::close(fd);
            return false;
        }
        m_fd = fd;
        m_lockPath = lockPath;
        return true;
    }
    return false;
}

// Unlinks while the lock is still held. Closing first would let another process lock this same
// file and then lose its name to the unlink. A second call does nothing.
void UploadClaim::release()
{
    if (m_fd < 0)
        return;
    ::unlink(QFile::encodeName(m_lockPath).constData());
    ::close(m_fd);
    m_fd = -1;
    m_lockPath.clear();
}

bool UploadClaim::isClaimed(const QString& path)
{
    return Runel::OfdLock::isLocked(lockPathOf(path)) || InstallationClaim::isInstalling(path);
}

bool UploadClaim::anyUpload(const QString& exceptPath)
{
    return !claimedUploads(exceptPath).isEmpty();
}

bool UploadClaim::anyUploadOfOthers()
{
    const QList<Upload> uploads = claimedUploads(QString());
    return std::any_of(uploads.begin(), uploads.end(),
                       [](const Upload& upload) { return upload.pid != qint64(::getpid()); });
}

QString UploadClaim::leftEndPath()
{
    return QDir::tempPath() + QStringLiteral("/ZyrUploadEnd.json");
}

bool UploadClaim::leaveEnd(const QByteArray& document)
{
    return Runel::AtomicFile::write(leftEndPath(), document, QFileDevice::ReadOwner | QFileDevice::WriteOwner,
                                    Runel::AtomicFile::Durability::Unsynced)
        == Runel::AtomicFile::Result::Written;
}

QJsonObject UploadClaim::takeLeftEnd()
{
    QFile file(leftEndPath());
    if (!file.open(QIODevice::ReadOnly))
        return QJsonObject();
    // The file is removed before its content is parsed, so an unreadable document is not met again
    // at the next call.
    const QByteArray data = file.read(SwUpdateStateFile::MaxFileBytes);
    file.close();
    file.remove();
    return SwUpdateStateFile::contentOf(data);
}

qint64 UploadClaim::pendingBytes(const QString& exceptPath)
{
    // With 1000 bytes announced and 400 on disk, 600 are pending; a file not yet created has size
    // 0 and counts in full. The clamp keeps a file larger than announced from reducing the share
    // of the others.
    qint64 pending = 0;
    for (const Upload& upload : claimedUploads(exceptPath))
        pending += qMax<qint64>(0, upload.size - QFileInfo(upload.path).size());
    return pending;
}
