/*
 * Computes a fingerprint of a target file's text, stores it in a file beside the target and later
 * compares the two. create() belongs after each write of the target, since check() fails once the
 * content differs from what was hashed. An empty string means that no fingerprint could be made,
 * and it is neither stored nor accepted as a match.
 */
#include "FileFingerprint.h"

#include "AtomicFile.h"

#include <QCryptographicHash>
#include <QFile>

#include <algorithm>

namespace Runel {

namespace {

// Bytes up to the first NUL.
QByteArray upToNul(const QByteArray& data)
{
    const int nul = data.indexOf('\0');
    return nul < 0 ? data : data.left(nul);
}

QByteArray md5Hex(const QByteArray& data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Md5).toHex();
}

} // namespace

FileFingerprint::FileFingerprint(const QString& targetFile)
    : m_targetFile(targetFile)
{
}

QString FileFingerprint::fingerprintFile() const
{
    if (m_targetFile.isEmpty())
        return QString();
    return m_targetFile + QStringLiteral(".fp");
}

QString FileFingerprint::targetFingerprint() const
{
    if (m_targetFile.isEmpty())
        return QString();
    QFile file(m_targetFile);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    const QByteArray data = file.readAll();
    // readAll() returns what it got even when reading fails; without this test a partial read
    // would be hashed as the whole file.
    if (file.error() != QFileDevice::NoError)
        return QString();
    return fingerprintOf(data);
}

QString FileFingerprint::fingerprintOf(const QByteArray& content)
{
    // Hashed over the decoded text (not the raw bytes): fingerprint files already in
    // the field were made that way. ASCII without NUL decodes to itself and is hashed as
    // it is.
    const bool plainAscii = std::all_of(content.cbegin(), content.cend(),
                                        [](char c) { return c != '\0' && static_cast<unsigned char>(c) < 0x80; });
    // Bytes "ab", NUL, "cd" are hashed as "ab", so nothing after the first NUL counts.
    const QByteArray h = plainAscii ? md5Hex(content) : md5Hex(QString::fromUtf8(upToNul(content)).toUtf8());
    // h has 32 hex digits, so the second hash runs over 64 characters and again gives 32.
    return QString::fromLatin1(md5Hex(h + h));
}

bool FileFingerprint::create()
{
    const QString fingerprint = targetFingerprint();
    // An empty target file still has a fingerprint, the hash of no bytes, so this catches only a
    // missing name or a failed read.
    if (fingerprint.isEmpty())
        return false;
    return AtomicFile::write(fingerprintFile(), fingerprint.toLatin1()) == AtomicFile::Result::Written;
}

bool FileFingerprint::check() const
{
    return matches(targetFingerprint());
}

bool FileFingerprint::check(const QByteArray& targetContent) const
{
    // Any bytes have a fingerprint, even without a target, so the missing name needs its own test
    // here.
    return !m_targetFile.isEmpty() && matches(fingerprintOf(targetContent));
}

bool FileFingerprint::matches(const QString& fingerprint) const
{
    if (fingerprint.isEmpty())
        return false;
    QFile file(fingerprintFile());
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray stored = upToNul(file.readAll());
    if (file.error() != QFileDevice::NoError)
        return false;
    // Compared exactly: a line break added to the stored fingerprint makes the check fail.
    return stored == fingerprint.toLatin1();
}

bool FileFingerprint::remove()
{
    return QFile::remove(fingerprintFile());
}

} // namespace Runel
