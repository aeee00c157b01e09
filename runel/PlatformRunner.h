#pragma once

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <functional>

class QObject;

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
        bool timedOut = false;
        int exitCode = -1;
        QProcess::ExitStatus exitStatus = QProcess::CrashExit;
        QByteArray standardOutput;
        QByteArray standardError;
        QString errorString; // why it did not start or did not end normally

        bool succeeded() const { return finished && exitStatus == QProcess::NormalExit && exitCode == 0; }
    };

    static QString resolve(const QString& program);

    using Done = std::function<void(const Result& result)>;

    // Starts the program and calls done once, always later from the event loop: when it ends,
    // when it fails to start, or when timeoutMs passes. A program still running then is killed
    // and reaped after the call. Nothing is called once context is gone (it then kills the
    // program, which is reaped later). Nothing here waits: for the GUI thread, which must keep
    // kicking the watchdog. workingDirectory empty: ours.
    static void runAsync(QObject* context, const QString& program, const QStringList& arguments, int timeoutMs,
                         Done done, const QString& workingDirectory = QString());

    // Blocks until the program ends or timeoutMs passes; a program still running then is killed.
    // Only off the GUI thread (tests, tools, worker threads).
    static Result run(const QString& program, const QStringList& arguments, int timeoutMs = 30000);

    // Fire and forget: the program outlives us (switching programs, rebooting) and inherits
    // nothing of ours. pid, if given, receives its process id.
    static bool startDetached(const QString& program, const QStringList& arguments, qint64* pid = nullptr);

    // Asynchronous start on a caller-owned process, for callers that follow its output.
    static void start(QProcess& process, const QString& program, const QStringList& arguments);
};

} // namespace Runel
