#pragma once

#include <QString>

namespace Runel {

// Detects a configuration file changed or damaged outside the program that wrote it:
// a sidecar "<file>.fp" holds an MD5-based fingerprint of the file's text.
class FileFingerprint
{
public:
    FileFingerprint() = default;
    explicit FileFingerprint(const QString& targetFile);
    virtual ~FileFingerprint() = default;

    const QString& targetFile() const { return m_targetFile; }
    QString fingerprintFile() const;

    // Empty when there is no target, it cannot be opened or reading it fails.
    QString targetFingerprint() const;
    // The fingerprint a file of exactly these bytes has: a writer takes it from the bytes it
    // has just written instead of reading them back.
    static QString fingerprintOf(const QByteArray& content);

    bool create();
    bool check() const;
    // The check for a reader that has read the target already: whether the stored
    // fingerprint matches these bytes.
    bool check(const QByteArray& targetContent) const;
    bool remove();

private:
    bool matches(const QString& fingerprint) const;

    QString m_targetFile;
};

} // namespace Runel
