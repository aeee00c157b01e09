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

// A second process that keeps the file open through LockableFile until we let it go.
class LockHolder
{
public:
    bool start(const QString& path) { return startHelper(m_process, { "holdlock", path }, "locked\n"); }
    bool release()
    {
        m_process.closeWriteChannel();
        return m_process.waitForFinished(5000) && m_process.exitCode() == 0;
    }
    ~LockHolder()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

private:
    QProcess m_process;
};
