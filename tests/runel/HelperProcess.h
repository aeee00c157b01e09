#pragma once

#include "EventWait.h"

#include <QByteArray>
#include <QProcess>
#include <QStringList>

// Starts the runel_helper child and waits until its first line of output, which must be
// readyLine. A sanitizer build's helper on a loaded machine takes seconds to get there: the
// line is what counts, the deadline only guards against a hang.
inline bool startHelper(QProcess& child, const QStringList& arguments, const QByteArray& readyLine)
{
    child.start(RUNEL_HELPER, arguments);
    if (!child.waitForStarted(TestWait::SafetyNetMs))
        return false;
    while (!child.canReadLine()) {
        if (!child.waitForReadyRead(TestWait::SafetyNetMs))
            return false;
    }
    return child.readLine() == readyLine;
}

// A second process that holds something (a lock, a claim) until we let it go or kill it.
class HelperHolder
{
public:
    bool release()
    {
        m_process.closeWriteChannel();
        return m_process.waitForFinished(TestWait::SafetyNetMs) && m_process.exitCode() == 0;
    }
    // SIGKILL, as a crash or a power cut would end it: nothing of its own runs.
    bool kill()
    {
        m_process.kill();
        return m_process.waitForFinished(TestWait::SafetyNetMs);
    }
    ~HelperHolder()
    {
        if (m_process.state() != QProcess::NotRunning)
            kill();
    }

protected:
    bool startWith(const QStringList& arguments, const QByteArray& readyLine)
    {
        return startHelper(m_process, arguments, readyLine);
    }

private:
    QProcess m_process;
};

// Keeps the file open through LockableFile.
class LockHolder : public HelperHolder
{
public:
    bool start(const QString& path) { return startWith({ "holdlock", path }, "locked\n"); }
};

// Holds the installation of a package.
class InstallationHolder : public HelperHolder
{
public:
    bool start(const QString& package) { return startWith({ "holdinstallation", package }, "claimed\n"); }
};

// Holds the installation of a package and starts its installer with the claim.
class InstallerStarter : public HelperHolder
{
public:
    bool start(const QString& package) { return startWith({ "startinstaller", package }, "started\n"); }
};
