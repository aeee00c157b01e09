#include "PlatformRunner.h"

#include "RootPath.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QList>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <memory>

namespace Runel {

namespace {

// -1 waits for ever; an expired deadline still gives the process a moment to report.
int remainingMs(const QDeadlineTimer& deadline)
{
    if (deadline.isForever())
        return -1;
    return int(qMax<qint64>(1, deadline.remainingTime()));
}

// The context's child for one asynchronous run. When the context goes first, the program goes
// with it: the caller is no longer called, the program is killed at once and its process
// object waits for the finished signal to be deleted.
class RunGuard : public QObject
{
public:
    RunGuard(QObject* context, QProcess* process, std::shared_ptr<PlatformRunner::Done> pending)
        : QObject(context)
        , m_process(process)
        , m_pending(std::move(pending))
    {
    }
    ~RunGuard() override
    {
        *m_pending = nullptr;
        if (!m_process)
            return;
        if (m_process->state() == QProcess::NotRunning)
            m_process->deleteLater();
        else
            m_process->kill();
    }

private:
    QPointer<QProcess> m_process;
    std::shared_ptr<PlatformRunner::Done> m_pending;
};

// A process deleted only once its program has ended, except by the application at exit:
// then a program still running is killed and reaped here, before ~QProcess would warn.
class ReapedProcess : public QProcess
{
public:
    using QProcess::QProcess;
    ~ReapedProcess() override
    {
        if (state() == QProcess::NotRunning)
            return;
        kill();
        waitForFinished(1000);
    }
};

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
    if (!result.started) {
        result.errorString = process.errorString();
        return result;
    }
    result.finished = process.waitForFinished(remainingMs(deadline));
    if (!result.finished) {
        result.timedOut = true;
        result.errorString = QStringLiteral("Process operation timed out");
        process.kill();
        process.waitForFinished(1000);
        return result;
    }
    result.exitCode = process.exitCode();
    result.exitStatus = process.exitStatus();
    result.standardOutput = process.readAllStandardOutput();
    result.standardError = process.readAllStandardError();
    if (result.exitStatus != QProcess::NormalExit)
        result.errorString = process.errorString();
    return result;
}

void PlatformRunner::runAsync(QObject* context, const QString& program, const QStringList& arguments, int timeoutMs,
                              Done done, const QString& workingDirectory)
{
    // Never the context's child: deleting a running process blocks. The application holds
    // it instead, so one still running at exit is reaped there, not leaked.
    QCoreApplication* app = QCoreApplication::instance();
    QProcess* process = new ReapedProcess(app && app->thread() == QThread::currentThread() ? app : nullptr);
    auto* timer = new QTimer(process);
    timer->setSingleShot(true);
    auto pending = std::make_shared<Done>(std::move(done));
    const QPointer<QObject> guard = new RunGuard(context, process, pending);
    // One rule for every end: a program still running is killed and the process object is
    // deleted only once it no longer runs, so a killed program is reaped through its finished
    // signal first; the caller hears of it once, if its context is still there.
    auto end = [process, pending, guard](const Result& result) {
        if (process->state() != QProcess::NotRunning)
            process->kill();
        else
            process->deleteLater();
        if (!*pending)
            return;
        const Done callback = std::move(*pending);
        *pending = nullptr;
        if (guard)
            guard->deleteLater();
        callback(result);
    };
    QObject::connect(process, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), process,
                     [process, end](int exitCode, QProcess::ExitStatus status) {
                         Result result;
                         result.started = true;
                         result.finished = true;
                         result.exitCode = exitCode;
                         result.exitStatus = status;
                         result.standardOutput = process->readAllStandardOutput();
                         result.standardError = process->readAllStandardError();
                         if (status != QProcess::NormalExit)
                             result.errorString = process->errorString();
                         end(result);
                     });
    QObject::connect(process, &QProcess::errorOccurred, process, [process, end](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart)
            return;
        Result result;
        result.errorString = process->errorString();
        // Never inside the caller's start: callers rely on one order of events.
        QTimer::singleShot(0, process, [end, result] { end(result); });
    });
    QObject::connect(timer, &QTimer::timeout, process, [end] {
        Result result;
        result.started = true;
        result.timedOut = true;
        result.errorString = QStringLiteral("Process operation timed out");
        end(result);
    });
    timer->start(timeoutMs);
    process->setWorkingDirectory(workingDirectory);
    start(*process, program, arguments);
}

bool PlatformRunner::startDetached(const QString& program, const QStringList& arguments, qint64* pid)
{
    return QProcess::startDetached(resolve(program), arguments, QString(), pid);
}

void PlatformRunner::start(QProcess& process, const QString& program, const QStringList& arguments)
{
    process.setProgram(resolve(program));
    process.setArguments(arguments);
    process.start(QIODevice::ReadOnly);
}

} // namespace Runel
