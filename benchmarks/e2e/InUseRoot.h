#pragma once

// PC roots for the whole-program benchmarks, laid out by make-pc-root.sh --full (its path
// is ZYR_PC_ROOT_SCRIPT), the environment of a program started on one, and the reading of
// its output.

#include "FileFingerprint.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

inline bool makeRoot(const QString& path)
{
    return QProcess::execute(QStringLiteral("/bin/bash"),
                             { QStringLiteral(ZYR_PC_ROOT_SCRIPT), QStringLiteral("--full"), path })
        == 0;
}

// A filled root becomes one of a grinder in use: its system setup and first tutorial done,
// written as the program writes its settings (with their fingerprint).
inline bool markSetUp(const QString& root)
{
    const QString path = root + QStringLiteral("/config/ZyrSettings.json");
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QJsonObject settings = QJsonDocument::fromJson(file.readAll()).object();
    file.close();
    if (settings.isEmpty())
        return false;
    settings.insert(QStringLiteral("systemSetupDone"), true);
    settings.insert(QStringLiteral("initialSetupDone"), true);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(QJsonDocument(settings).toJson()) < 0)
        return false;
    file.close();
    return Runel::FileFingerprint(path).create();
}

// A program of the root sees only the root; offscreen and software-rendered unless
// QT_QPA_PLATFORM is set.
inline QProcessEnvironment programEnvironment(const QString& root)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ZYR_ROOT"), root);
    env.insert(QStringLiteral("TMPDIR"), root + QStringLiteral("/tmp"));
    if (!env.contains(QStringLiteral("QT_QPA_PLATFORM"))) {
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("QT_QUICK_BACKEND"), QStringLiteral("software"));
    }
    return env;
}

// Reads a process's output until a line holds the text or the time is up.
inline bool readUntil(QProcess& process, QByteArray& output, const QByteArray& text, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!output.contains(text)) {
        const qint64 left = timeoutMs - timer.elapsed();
        if (left <= 0 || process.state() == QProcess::NotRunning)
            return false;
        if (process.waitForReadyRead(int(left)))
            output += process.readAll();
    }
    return true;
}
