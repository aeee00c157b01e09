/*
 * Takes and tests locks through fcntl; start and length stay zero, which covers the file to its
 * end.
 */
#include "OfdLock.h"

#include <QFile>

#include <fcntl.h>
#include <unistd.h>

namespace Runel::OfdLock {

bool lockWhole(int fd)
{
    struct flock lock
    { };
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    return ::fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

bool isLocked(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct flock lock
    { };
    // Asking for a write lock finds read locks too; F_UNLCK comes back when nothing conflicts.
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    const bool locked = ::fcntl(fd, F_OFD_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
    ::close(fd);
    return locked;
}

} // namespace Runel::OfdLock
