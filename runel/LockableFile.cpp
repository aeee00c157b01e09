#include "LockableFile.h"

#include "RunelLog.h"

#include <QDir>
#include <QFileInfo>

LockableFile::LockableFile(const QString& path, QObject* parent)
    : QFile(parent)
{
    setFileName(path);
}

LockableFile::~LockableFile()
{
    if (isOpen())
        close();
    m_lock.reset();
}

void LockableFile::setFileName(const QString& name)
{
    QFile::setFileName(name);
    // Named after the base name only, in the common temporary directory, so every
    // program of the system opening a file of this name shares the lock.
    m_lockFilePath = QDir::tempPath() + QLatin1Char('/') + QFileInfo(name).baseName() + QStringLiteral(".lock");
    if (m_lock && m_lock->isLocked())
        m_lock->unlock();
    m_lock = QSharedPointer<QLockFile>::create(m_lockFilePath);
    // A live holder keeps its lock whatever its age (it holds a native lock on it); a
    // lock file left empty by a writer killed while creating it names no holder and is
    // taken over after a second, not after Qt's 30 s.
    m_lock->setStaleLockTime(StaleLockMs);
}

bool LockableFile::lock()
{
    if (!exists())
        return true;
    if (m_lock->tryLock(m_lockWaitMs))
        return true;
    qCCritical(lcRunel) << "LockableFile::lock() cannot retrieve lock for file" << fileName() << "on" << m_lockFilePath;
    return false;
}

bool LockableFile::tryLock()
{
    return !exists() || m_lock->tryLock(0);
}

void LockableFile::unlock()
{
    if (m_lock && m_lock->isLocked())
        m_lock->unlock();
}

bool LockableFile::open(OpenMode mode)
{
    if (!lock())
        return false;
    if (QFile::open(mode))
        return true;
    // Not open, so nothing would ever close it: do not keep others waiting.
    unlock();
    return false;
}

void LockableFile::close()
{
    if (isOpen())
        flush();
    QFileDevice::close();
    if (!m_removing)
        unlock();
}

bool LockableFile::remove()
{
    // An open file already holds the lock (it is not recursive).
    if (!m_lock->isLocked() && !lock())
        return false;
    // QFile::remove() closes the file first; the lock must outlive that.
    m_removing = true;
    const bool removed = QFile::remove();
    m_removing = false;
    return removed;
}

bool LockableFile::remove(const QString& path)
{
    LockableFile file(path);
    return file.remove();
}
