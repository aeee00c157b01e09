#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

// A memory field of a process's status ("VmRSS:", "VmHWM:") in KiB, -1 if unknown; pid is a
// number or "self".
inline qint64 procStatusKiB(const QString& pid, const char* field)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qstrlen(field)).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}
