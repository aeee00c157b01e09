#pragma once

#include <QByteArray>
#include <QFileDevice>
#include <QString>

namespace Runel {

// A configuration file saved together with its fingerprint sidecar, so that a process killed
// at any moment leaves either the old pair or the new one, never a pair that fails its check
// and turns into a silent reset to defaults.
//
// A write puts the complete new file and its fingerprint beside the old pair ("<file>.new",
// "<file>.new.fp"), each synced, then renames the file and then the fingerprint over the old
// pair. A cut between the two renames leaves the new file with the old fingerprint and the
// matching new fingerprint pending; completeInterruptedWrite() finishes exactly that state.
class FingerprintedFile
{
public:
    explicit FingerprintedFile(const QString& path);

    const QString& path() const { return m_path; }
    QString pendingPath() const;

    // False when the pair could not be replaced; the old pair then stands (or, after the
    // first rename, is completed by the next completeInterruptedWrite()). Permissions other
    // than the default apply from the creation of the temporary files on.
    bool write(const QByteArray& content, QFileDevice::Permissions permissions = {});

    // To be run before the file is checked and read: removes leftovers of cut writes and
    // completes a write cut between its renames. A file changed by hand has no pending
    // fingerprint that matches it and stays refused. True when it completed a write.
    bool completeInterruptedWrite();

private:
    QString m_path;
};

} // namespace Runel
