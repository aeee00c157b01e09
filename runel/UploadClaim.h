#pragma once

#include <QJsonObject>
#include <QString>
#include <QtGlobal>

// Marks a file as being written by an upload, across the programs of the system (the tunnel
// upload in ZyrUi, ZyrWsServer): an exclusive lock on "<tmp>/ZyrUpload-<hash of the path>.lock",
// whose text names the announced size and the path. The kernel drops the lock when its
// holder ends, so a crash leaves no claim behind. Whoever removes or starts writing a file
// in "/storage" claims it first: a held claim means hands off.
class UploadClaim
{
public:
    UploadClaim() = default;
    ~UploadClaim();
    UploadClaim(const UploadClaim&) = delete;
    UploadClaim& operator=(const UploadClaim&) = delete;

    // An upload of announcedSize bytes into path. False while someone else holds it, and
    // while an installation runs (InstallationClaim).
    bool claimUpload(const QString& path, qint64 announcedSize);
    // The same for a removal: not counted as an upload.
    bool claim(const QString& path);
    // Lets go of this process's hold.
    void release();
    bool isHeld() const { return m_fd >= 0; }

    // Held by anyone, or the package of a running installer (InstallationClaim).
    static bool isClaimed(const QString& path);
    // Uploads claimed by anyone, other than one into exceptPath.
    static bool anyUpload(const QString& exceptPath = QString());
    // What those uploads still have to write: announced size minus the bytes on disk.
    static qint64 pendingBytes(const QString& exceptPath = QString());
    // Uploads claimed by another process than this one.
    static bool anyUploadOfOthers();

    // The state-file content of an upload's end that its writer could not write (no space,
    // no descriptor, the lock held at its exit): left beside the claims for ZyrUi, which
    // takes it once no upload holds a claim. A newer one takes its place.
    static bool leaveEnd(const QByteArray& document);
    // The end left, read and removed; empty when none is.
    static QJsonObject takeLeftEnd();

private:
    static QString leftEndPath();
    bool take(const QString& path, const QByteArray& text);

    int m_fd = -1;
    QString m_lockPath;
};
