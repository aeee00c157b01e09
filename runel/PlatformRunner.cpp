#include "PlatformRunner.h"

#include "RootPath.h"

#include <QDeadlineTimer>
#include <QFileInfo>

namespace Runel {

namespace {

// -1 waits for ever; an expired deadline still gives the process a moment to report.
int remainingMs(const QDeadlineTimer& deadline)
{
    if (deadline.isForever())
        return -1;
    return int(qMax<qint64>(1, deadline.remainingTime()));
}

} // namespace

QString PlatformRunner::resolve(const QString& program)
{
#ifdef ZYR_TARGET_BUILD
    return program;
#else
    return rootPath() + QStringLiteral("/platform-bin/") + QFileInfo(program).fileName();
#endif
}

PlatformRunner::Result PlatformRunner::run(const QString& program, const QStringList& arguments, int timeoutMs)
{
    Result result;
    QProcess process;
    // One deadline for start and end: the caller's time-out bounds the whole call.
    const QDeadlineTimer deadline(timeoutMs);
    start(process, program, arguments);
    result.started = process.waitForStarted(remainingMs(deadline));
    if (!result.started)
        return result;
    result.finished = process.waitForFinished(remainingMs(deadline));
    if (!result.finished) {
        process.kill();
        process.waitForFinished(1000);
        return result;
    }
    result.exitCode = process.exitCode();
    result.exitStatus = process.exitStatus();
    result.standardOutput = process.readAllStandardOutput();
    result.standardError = process.readAllStandardError();
    return result;
}

bool PlatformRunner::startDetached(const QString& program, const QStringList& arguments)
{
    return QProcess::startDetached(resolve(program), arguments);
}

void PlatformRunner::start(QProcess& process, const QString& program, const QStringList& arguments)
{
    process.setProgram(resolve(program));
    process.setArguments(arguments);
    process.start(QIODevice::ReadOnly);
}

} // namespace Runel
