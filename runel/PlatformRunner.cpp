#include "PlatformRunner.h"

#include "RootPath.h"

#include <QFileInfo>

namespace Runel {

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
    start(process, program, arguments);
    result.started = process.waitForStarted(timeoutMs);
    if (!result.started)
        return result;
    result.finished = process.waitForFinished(timeoutMs);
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
