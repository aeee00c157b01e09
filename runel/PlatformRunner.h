#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace Runel {

// The one way the programs start a platform program or script (reboot, date, df, zip,
// swupdate, the init and switch scripts ...): always an argument list, never a shell
// string, so outside input can never change what runs.
// On the grinder a program is found as named (search path or absolute path); a PC build
// resolves every program to <root>/platform-bin/<file name>, where the PC root keeps
// stubs that only log their calls.
class PlatformRunner
{
public:
    struct Result
    {
        bool started = false;
        bool finished = false; // false: did not start or was killed after the time-out
        int exitCode = -1;
        QProcess::ExitStatus exitStatus = QProcess::CrashExit;
        QByteArray standardOutput;
        QByteArray standardError;

        bool succeeded() const { return finished && exitStatus == QProcess::NormalExit && exitCode == 0; }
    };

    static QString resolve(const QString& program);

    // Blocks until the program ends or timeoutMs passes; a program still running then is killed.
    static Result run(const QString& program, const QStringList& arguments, int timeoutMs = 30000);

    // Fire and forget: the program outlives us (switching programs, rebooting).
    static bool startDetached(const QString& program, const QStringList& arguments);

    // Asynchronous start on a caller-owned process, for callers that follow its output.
    static void start(QProcess& process, const QString& program, const QStringList& arguments);
};

} // namespace Runel
