#pragma once

#include "EventWait.h"
#include "TestRoot.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

// One of the programs run as a child on a test root, on no screen, its output merged.
namespace ChildProgram {

// CPU time of a process so far, from /proc, in clock ticks; -1 once it is gone.
inline qint64 cpuTicks(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray text = stat.readAll();
    // Fields after the command name, which ends with the last ')': utime and stime are 14 and 15.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    return fields.value(11).toLongLong() + fields.value(12).toLongLong();
}

// The processes whose parent is pid, zombies included: a child killed but never reaped stays.
inline QList<qint64> childrenOf(qint64 pid)
{
    QList<qint64> children;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool isPid = false;
        const qint64 child = entry.toLongLong(&isPid);
        QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
        if (!isPid || !stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = stat.readAll();
        // After the command name: the state, then the parent.
        if (text.mid(text.lastIndexOf(')') + 2).split(' ').value(1).toLongLong() == pid)
            children << child;
    }
    return children;
}

// The environment of the child; without a root it has none, not even the caller's.
inline QProcessEnvironment environment(const TestRoot* root)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("minimal"));
    env.remove(QStringLiteral("ZYR_ROOT"));
    if (root) {
        env.insert(QStringLiteral("ZYR_ROOT"), root->path());
        env.insert(QStringLiteral("TMPDIR"), root->file(QStringLiteral("/tmp")));
    }
    return env;
}

inline void start(QProcess& process, const QString& program, const QStringList& arguments,
                  const QProcessEnvironment& env)
{
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
}

inline QStringList lines(const QByteArray& output)
{
    return QString::fromUtf8(output).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// Collects the program's output into output until it holds the text.
inline bool waitForOutput(QProcess& process, QByteArray& output, const char* text, int timeoutMs)
{
    return TestWait::waitUntil(
        [&] {
            output += process.readAll();
            return output.contains(text);
        },
        timeoutMs);
}

} // namespace ChildProgram
