#include "FingerprintedFile.h"

#include "AtomicFile.h"
#include "FileFingerprint.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace Runel {

namespace {

const char* const PendingSuffix = ".new";

QString fingerprintPath(const QString& path)
{
    return FileFingerprint(path).fingerprintFile();
}

bool writeFileAtomically(const QString& path, const QByteArray& content, QFileDevice::Permissions permissions)
{
    return AtomicFile::write(path, content, permissions) == AtomicFile::Result::Written;
}

} // namespace

FingerprintedFile::FingerprintedFile(const QString& path)
    : m_path(path)
{
}

QString FingerprintedFile::pendingPath() const
{
    return m_path + QLatin1String(PendingSuffix);
}

bool FingerprintedFile::write(const QByteArray& content, QFileDevice::Permissions permissions)
{
    const QString pending = pendingPath();
    const QString pendingFingerprint = fingerprintPath(pending);

    if (!writeFileAtomically(pending, content, permissions))
        return false;
    // The bytes just written and synced are the file's content: no need to read them back.
    const QString fingerprint = FileFingerprint::fingerprintOf(content);
    if (!writeFileAtomically(pendingFingerprint, fingerprint.toLatin1(), permissions)) {
        QFile::remove(pending);
        return false;
    }
    if (!AtomicFile::renameOver(pending, m_path)) {
        QFile::remove(pending);
        QFile::remove(pendingFingerprint);
        return false;
    }
    AtomicFile::syncDirectoryOf(m_path);
    if (!AtomicFile::renameOver(pendingFingerprint, fingerprintPath(m_path)))
        return false; // the next load completes the pair
    AtomicFile::syncDirectoryOf(m_path);
    return true;
}

bool FingerprintedFile::completeInterruptedWrite()
{
    const QString pending = pendingPath();
    const QString pendingFingerprint = fingerprintPath(pending);
    const FileFingerprint fingerprint(m_path);

    // Temporary files of writes that were cut off never become part of a pair.
    const QFileInfo info(pending);
    QDir dir = info.absoluteDir();
    const QStringList temporaries
        = dir.entryList({ info.fileName() + QStringLiteral(".*") }, QDir::Files | QDir::Hidden);
    for (const QString& name : temporaries)
        if (name != QFileInfo(pendingFingerprint).fileName())
            dir.remove(name);

    // Nothing pending: the pair stands as it is (and is checked by its reader).
    if (!QFileInfo::exists(pending) && !QFileInfo::exists(pendingFingerprint))
        return false;
    if (fingerprint.check()) {
        // Leftovers of a write cut before its first rename: the old pair stands.
        QFile::remove(pending);
        QFile::remove(pendingFingerprint);
        return false;
    }
    if (QFileInfo::exists(pending) || !QFileInfo::exists(pendingFingerprint))
        return false;

    QFile file(pendingFingerprint);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray stored = file.readAll();
    file.close();
    const QString current = fingerprint.targetFingerprint();
    if (current.isEmpty() || stored != current.toLatin1())
        return false;

    if (!AtomicFile::renameOver(pendingFingerprint, fingerprint.fingerprintFile()))
        return false;
    AtomicFile::syncDirectoryOf(m_path);
    return true;
}

} // namespace Runel
