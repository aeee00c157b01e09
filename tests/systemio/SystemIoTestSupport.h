#pragma once

#include "RootPath.h"
#include "TestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <unistd.h>

// Physical memory of a PC root: a sparse file that reaches past the last register page the
// programs read. Tests seed and read words at their physical addresses.
namespace SystemIoTest {

const qint64 MemFileSize = 0x5C006000;

inline QString memPath()
{
    return Runel::rootedPath(QStringLiteral("/dev/mem"));
}

inline bool makeMemFile(qint64 size = MemFileSize)
{
    QDir().mkpath(QFileInfo(memPath()).path());
    QFile::remove(memPath());
    QFile file(memPath());
    return file.open(QIODevice::ReadWrite) && file.resize(size);
}

inline bool poke(quint64 address, quint32 value)
{
    const int fd = ::open(QFile::encodeName(memPath()).constData(), O_WRONLY);
    if (fd < 0)
        return false;
    const bool ok = ::pwrite(fd, &value, sizeof(value), off_t(address)) == ssize_t(sizeof(value));
    ::close(fd);
    return ok;
}

inline quint32 peek(quint64 address)
{
    quint32 value = 0xDEADBEEF;
    const int fd = ::open(QFile::encodeName(memPath()).constData(), O_RDONLY);
    if (fd < 0)
        return value;
    if (::pread(fd, &value, sizeof(value), off_t(address)) != ssize_t(sizeof(value)))
        value = 0xDEADBEEF;
    ::close(fd);
    return value;
}

using TestFiles::readFile;
using TestFiles::writeFile;

} // namespace SystemIoTest
