/*
 * Checks an image file in steps of rising cost, from file size through format and header
 * dimensions to a full decode, and writes image bytes to their target.
 */
#include "SplashScreenImage.h"

#include "AtomicFile.h"
#include "RootPath.h"
#include "WebApiLog.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>

namespace SplashScreenImage {

Check load(const QString& path, QByteArray* bytes)
{
    const QFileInfo info(path);
    if (!info.isFile())
        return Check::Missing;
    if (info.size() > MaxFileBytes) {
        qCWarning(lcWebApi) << "SplashScreenImage::load()" << path << "has" << info.size() << "bytes, at most"
                            << MaxFileBytes;
        return Check::Unreadable;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Check::Missing;
    // The file may grow between the check and the read: never take more than the limit.
    *bytes = file.read(MaxFileBytes + 1);
    // The one byte read beyond the limit reveals an oversized file: 4194305 bytes come back only
    // when it holds more than 4194304.
    if (bytes->size() > MaxFileBytes)
        return Check::Unreadable;

    QBuffer buffer(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // Detected from the content, since the buffer carries no file name.
    const QByteArray format = reader.format();
    if (format != "png" && format != "jpeg")
        return Check::Unreadable;
    const QSize size = reader.size();
    if (!size.isValid())
        return Check::Unreadable;
    // Each side has its own limit: 360 x 480 is refused although its pixel count fits.
    if (size.width() > MaxWidth || size.height() > MaxHeight)
        return Check::TooLarge;
    // A good header can precede broken pixel data, so the image is decoded once and dropped.
    return reader.read().isNull() ? Check::Unreadable : Check::Accepted;
}

bool install(const QString& target, const QByteArray& bytes)
{
    Runel::ensureExistingDirectory(target);
    return Runel::AtomicFile::write(target, bytes) == Runel::AtomicFile::Result::Written;
}

} // namespace SplashScreenImage
