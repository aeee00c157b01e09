#pragma once

#include "TestRoot.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QPair>
#include <QString>

namespace TestFiles {

// Whole files of a test root. One that cannot be read reads as "<missing>", which no file a
// test compares with holds.
inline QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Makes the folders on the way; true once every byte is written.
inline bool writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// The board identity that the device tree of a PC root carries.
inline void writeBoard(const TestRoot& root, const QByteArray& name, const QByteArray& revision = "2",
                       const QByteArray& serial = "00:1A:2B")
{
    const QList<QPair<QString, QByteArray>> files = { { QStringLiteral("bname"), name },
                                                      { QStringLiteral("brev"), revision },
                                                      { QStringLiteral("sernr"), serial } };
    for (const auto& entry : files)
        writeFile(root.file(QStringLiteral("/proc/device-tree/bxq/") + entry.first), entry.second + '\0');
}

} // namespace TestFiles
