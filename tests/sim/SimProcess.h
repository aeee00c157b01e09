/*
 * Locates the simulator's executable and searches a process's standard output by line prefix. Each
 * search first adds the new output to one growing text, so earlier lines stay findable. The
 * QProcess must outlive the SimOutput.
 */
#pragma once

// ZyrBoardSim as a child process: where the build put it and what it printed.

#include <QCoreApplication>
#include <QProcess>
#include <QString>
#include <QStringList>

// The fallback lies two levels above the test's executable and needs an existing application
// object.
inline QString binaryDir()
{
    const QByteArray dir = qgetenv("ZYR_BINARY_DIR");
    return dir.isEmpty() ? QCoreApplication::applicationDirPath() + QStringLiteral("/../..")
                         : QString::fromLocal8Bit(dir);
}

inline QString simulatorPath()
{
    return binaryDir() + QStringLiteral("/sim/ZyrBoardSim");
}

// Lines the simulator printed so far.
class SimOutput
{
public:
    explicit SimOutput(QProcess* process)
        : m_process(process)
    {
    }
    // Returns the rest of the first match; an empty result can also mean that nothing follows the
    // prefix.
    QString lineStartingWith(const QString& prefix)
    {
        m_text += QString::fromUtf8(m_process->readAllStandardOutput());
        for (const QString& line : m_text.split(QLatin1Char('\n'))) {
            if (line.startsWith(prefix))
                return line.mid(prefix.size());
        }
        return QString();
    }
    int count(const QString& prefix)
    {
        m_text += QString::fromUtf8(m_process->readAllStandardOutput());
        int n = 0;
        for (const QString& line : m_text.split(QLatin1Char('\n')))
            n += line.startsWith(prefix) ? 1 : 0;
        return n;
    }
    QString lastLineStartingWith(const QString& prefix)
    {
        m_text += QString::fromUtf8(m_process->readAllStandardOutput());
        QString last;
        for (const QString& line : m_text.split(QLatin1Char('\n'))) {
            if (line.startsWith(prefix))
                last = line.mid(prefix.size());
        }
        return last;
    }

private:
    QProcess* m_process;
    // Needed because the process hands out each piece of output only once.
    QString m_text;
};
