#pragma once

#include <QFile>
#include <QLockFile>
#include <QSharedPointer>
#include <QString>

// A QFile whose open/close span excludes other processes (and other LockableFile objects)
// working on a file of the same base name: the lock file is "<tmp>/<baseName>.lock".
class LockableFile : public QFile
{
    Q_OBJECT

public:
    static constexpr int DefaultLockWaitMs = 1000;
    static constexpr int StaleLockMs = 1000;

    explicit LockableFile(const QString& path, QObject* parent = nullptr);
    ~LockableFile() override;

    // Also derives the lock file path from the new name.
    void setFileName(const QString& name);

    const QString& lockFile() const { return m_lockFilePath; }

    // How long lock() waits for another holder; 1 s unless set. A caller on the GUI thread
    // that can take a refusal (and retry later) sets 0: one try, no wait.
    void setLockWait(int ms) { m_lockWaitMs = ms; }
    int lockWait() const { return m_lockWaitMs; }

    // True at once when the file does not exist; else waits at most lockWait() for the lock.
    bool lock();
    // One try, no wait and no log: for a caller that retries from a timer and says itself
    // what a refusal means.
    bool tryLock();
    // After a lock that failed: whether another holder has it, rather than the lock file
    // not being made (no descriptor left, no space).
    bool wasHeld() const { return m_lock->error() == QLockFile::LockFailedError; }
    void unlock();

    bool open(OpenMode mode) override;
    void close() override;

    // Takes the lock first; the lock stays held until close(), unlock() or destruction.
    bool remove();
    static bool remove(const QString& path);

private:
    QString m_lockFilePath;
    QSharedPointer<QLockFile> m_lock;
    int m_lockWaitMs = DefaultLockWaitMs;
    bool m_removing = false;
};
