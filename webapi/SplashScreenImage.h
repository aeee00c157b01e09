#pragma once

#include <QByteArray>
#include <QString>

// The custom splash screen the platform's init script shows while the grinder boots: a PNG
// or JPEG that fits the 480 x 360 display. Images come from web clients, so the file size
// and the header's dimensions are checked before anything is decoded.
namespace SplashScreenImage {

constexpr int MaxWidth = 480;
constexpr int MaxHeight = 360;
// Far above any PNG or JPEG of 480 x 360 pixels.
constexpr qint64 MaxFileBytes = 4 * 1024 * 1024;

enum class Check {
    Accepted,
    Missing,
    Unreadable, // too big a file, another format, or no decodable image
    TooLarge,   // more pixels than the display has
};

// Reads the file at path and checks it; on Accepted, bytes holds the file as read, so that
// exactly what was checked is installed.
Check load(const QString& path, QByteArray* bytes);

// Replaces target with bytes in one step: a reader sees the old image or the new one, and a
// failed write leaves the old one.
bool install(const QString& target, const QByteArray& bytes);

} // namespace SplashScreenImage
