/*
 * Publishes a simulated board's terminal under a link and finds that terminal again from the link.
 * The board's side writes its terminal path to an owner file, holds an exclusive lock on it and
 * only then points the link. The reading side probes that lock and compares the recorded path with
 * where the link resolves. The lock belongs to the open descriptor kept in the owner object, so it
 * also goes when the board's process dies.
 */
#include "BoardLink.h"

#include "AtomicFile.h"
#include "RunelLog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Runel {
namespace BoardLink {

QString ownerPath(const QString& link)
{
    return link + QStringLiteral(".owner");
}

QString terminalOf(const QString& port)
{
    // Empty when the port does not exist or its link dangles; without an owner file the port's
    // name is then returned as it stands.
    const QString device = QFileInfo(port).canonicalFilePath();
    QFile owner(ownerPath(port));
    if (!owner.open(QIODevice::ReadOnly))
        return device.isEmpty() ? port : device;
    // The board holds the lock while it runs; closing the file drops ours.
    if (::flock(owner.handle(), LOCK_SH | LOCK_NB) == 0)
        return QString();
    const QString terminal = QString::fromUtf8(owner.readLine(PATH_MAX)).trimmed();
    // A board on its way up or down: the link may still lead to another one's terminal.
    return !terminal.isEmpty() && device == terminal ? terminal : QString();
}

Owner::~Owner()
{
    release();
}

bool Owner::claim(const QString& link, const QString& linkTarget, const QString& terminal)
{
    release();
    QDir().mkpath(QFileInfo(link).absolutePath());
    // Locked before it carries the name, so that it never reads as a board that is gone.
    const QString temporary = ownerPath(link) + QStringLiteral(".new");
    const QByteArray content = terminal.toUtf8() + '\n';
    const int fd = ::open(QFile::encodeName(temporary).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    // The lock belongs to the open file, not to its name, so it survives the rename to the owner
    // path.
    if (fd < 0 || ::flock(fd, LOCK_EX) != 0
        || ::write(fd, content.constData(), size_t(content.size())) != content.size()
        || !AtomicFile::renameOver(temporary, ownerPath(link))) {
        qCCritical(lcRunel) << "BoardLink: cannot claim" << link << std::strerror(errno);
        if (fd >= 0)
            ::close(fd);
        return false;
    }
    // From here on release() can undo the claim, which the failure path below relies on.
    m_owner = fd;
    m_link = link;
    m_linkTarget = linkTarget;
    // A symbolic link cannot be created over an existing name, so it is made beside the old one
    // and renamed over it.
    const QString newLink = link + QStringLiteral(".new");
    QFile::remove(newLink);
    if (QFile::link(linkTarget, newLink) && AtomicFile::renameOver(newLink, link))
        return true;
    qCCritical(lcRunel) << "BoardLink: cannot point" << link << "to" << linkTarget;
    release();
    return false;
}

void Owner::release()
{
    if (m_owner < 0)
        return;
    const QByteArray link = QFile::encodeName(m_link);
    char pointsTo[PATH_MAX];
    // readlink() adds no terminating NUL, so the text is taken by its length n. It is compared
    // unresolved, just as claim() stored it.
    const ssize_t n = ::readlink(link.constData(), pointsTo, sizeof pointsTo);
    if (n > 0 && QByteArray(pointsTo, int(n)) == QFile::encodeName(m_linkTarget))
        ::unlink(link.constData());
    // A later claim renames another file over the owner path, so device and inode tell whether the
    // name still means the file held here.
    struct stat ours = {};
    struct stat named = {};
    const QByteArray owner = QFile::encodeName(ownerPath(m_link));
    if (::fstat(m_owner, &ours) == 0 && ::stat(owner.constData(), &named) == 0 && ours.st_ino == named.st_ino
        && ours.st_dev == named.st_dev)
        ::unlink(owner.constData());
    ::close(m_owner);
    m_owner = -1;
}

} // namespace BoardLink
} // namespace Runel
