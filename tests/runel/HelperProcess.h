#pragma once

#include <QByteArray>
#include <QProcess>
#include <QStringList>

// Starts the runel_helper child and waits until its first line of output, which must be readyLine.
inline bool startHelper(QProcess& child, const QStringList& arguments, const QByteArray& readyLine)
{
    child.start(RUNEL_HELPER, arguments);
    if (!child.waitForStarted(5000))
        return false;
    while (!child.canReadLine()) {
        if (!child.waitForReadyRead(5000))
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
        return m_process.waitForFinished(5000) && m_process.exitCode() == 0;
    }
    // SIGKILL, as a crash or a power cut would end it: nothing of its own runs.
    bool kill()
    {
        m_process.kill();
        return m_process.waitForFinished(5000);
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
