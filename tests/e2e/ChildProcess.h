/*
 * Collects what a child process prints and lets a test search it by line. The caller starts the
 * process through process(); its output then passes through m_pending, which holds an unfinished
 * line, into m_lines, which the searches read. New lines arrive only while the event loop runs or
 * QProcess waits, or on a call to collect() or finished().
 */
#pragma once

#include <QByteArray>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>

// A child process whose merged output is collected line by line while the test waits.
class Child : public QObject
{
public:
    explicit Child(const QString& name)
        : m_name(name)
    {
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        connect(&m_process, &QProcess::readyRead, this, [this] { collect(); });
    }
    ~Child() override
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            // Waiting here, while the members still exist, lets the last output reach collect().
            m_process.waitForFinished(5000);
        }
    }

    QProcess& process() { return m_process; }
    // Also true when it ended while the test was waiting for something else.
    bool finished(int ms)
    {
        // waitForFinished() returns false for a process that is no longer running, hence the state
        // check first.
        const bool done = m_process.state() == QProcess::NotRunning || m_process.waitForFinished(ms);
        collect();
        return done;
    }

    void collect()
    {
        m_pending += m_process.readAll();
        int end;
        // Decodes whole lines only, so a UTF-8 character split between two reads stays intact.
        // Text after the last newline waits in m_pending, where no search sees it.
        while ((end = m_pending.indexOf('\n')) >= 0) {
            m_lines << QString::fromUtf8(m_pending.left(end));
            m_pending.remove(0, end + 1);
        }
    }
    const QStringList& lines() const { return m_lines; }
    int lineCount() const { return m_lines.size(); }
    // Lines from index `from` on that contain the text.
    int count(const QString& text, int from = 0) const
    {
        int n = 0;
        for (int i = from; i < m_lines.size(); ++i)
            n += m_lines.at(i).contains(text) ? 1 : 0;
        return n;
    }
    bool has(const QString& text, int from = 0) const { return count(text, from) > 0; }
    int countStartingWith(const QString& prefix) const
    {
        int n = 0;
        for (const QString& line : m_lines)
            n += line.startsWith(prefix) ? 1 : 0;
        return n;
    }
    QString lineStartingWith(const QString& prefix) const
    {
        for (const QString& line : m_lines) {
            if (line.startsWith(prefix))
                return line.mid(prefix.size());
        }
        return QString();
    }
    QString tail(int n = 40) const
    {
        return QStringLiteral("---- last lines of %1:\n").arg(m_name)
            + m_lines.mid(qMax(0, m_lines.size() - n)).join('\n');
    }

private:
    QString m_name;
    QProcess m_process;
    QByteArray m_pending;
    QStringList m_lines;
};
