#pragma once

#include "EventWait.h"

#include <QProcess>
#include <QString>

// Another program, stuck as far as we know, holds the update state file's lock until it is
// released or the object ends.
class StateLockHolder
{
public:
    explicit StateLockHolder(const QString& stateFile)
    {
        m_process.start(QStringLiteral(SWUPDATE_WRITER), { QStringLiteral("holdlock"), stateFile, "-" });
    }
    ~StateLockHolder() { release(); }
    bool isHolding() { return m_process.waitForReadyRead(TestWait::SafetyNetMs); }
    bool isRunning() const { return m_process.state() == QProcess::Running; }
    bool release()
    {
        m_process.closeWriteChannel();
        if (m_process.state() != QProcess::NotRunning && !m_process.waitForFinished(TestWait::SafetyNetMs))
            return false;
        return m_process.exitStatus() == QProcess::NormalExit && m_process.exitCode() == 0;
    }

private:
    QProcess m_process;
};
