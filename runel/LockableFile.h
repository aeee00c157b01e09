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
    explicit LockableFile(const QString& path, QObject* parent = nullptr);
    ~LockableFile() override;

    // Also derives the lock file path from the new name.
    void setFileName(const QString& name);

    const QString& lockFile() const { return m_lockFilePath; }

    // True at once when the file does not exist; else waits at most 1 s for the lock.
    bool lock();
    void unlock();

    bool open(OpenMode mode) override;
    void close() override;

    // Takes the lock first; the lock stays held until close(), unlock() or destruction.
    bool remove();
    static bool remove(const QString& path);

private:
    QString m_lockFilePath;
    QSharedPointer<QLockFile> m_lock;
    bool m_removing = false;
};
