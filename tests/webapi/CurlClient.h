#pragma once

#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QStringList>

// curl against 127.0.0.1:<port>, as a person drives the simulator's HTTP front. The body of
// the answer comes back through a file of the test root.
struct CurlAnswer
{
    int status = 0;
    QByteArray body;
};

inline CurlAnswer curlRequest(quint16 port, const QString& path, const QStringList& arguments, const QString& out)
{
    QFile::remove(out);
    qRegisterMetaType<QProcess::ExitStatus>();
    QProcess process;
    QSignalSpy finished(&process, qOverload<int, QProcess::ExitStatus>(&QProcess::finished));
    process.start(QStringLiteral("curl"),
                  QStringList{ QStringLiteral("-sS"), QStringLiteral("--max-time"), QStringLiteral("20"),
                               QStringLiteral("-o"), out, QStringLiteral("-w"), QStringLiteral("%{http_code}") }
                      + arguments + QStringList{ QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(path) });
    if (!finished.wait(25000))
        return {};
    QFile file(out);
    file.open(QIODevice::ReadOnly);
    return { process.readAllStandardOutput().toInt(), file.readAll() };
}

// A JSON request through curl, left running: for requests that are to be in flight together.
class AsyncCurl
{
public:
    AsyncCurl(quint16 port, const QString& out, const QByteArray& json)
        : m_out(out)
    {
        QFile::remove(out);
        m_process.start(QStringLiteral("curl"),
                        { QStringLiteral("-sS"), QStringLiteral("--max-time"), QStringLiteral("40"),
                          QStringLiteral("-o"), out, QStringLiteral("-w"), QStringLiteral("%{http_code}"),
                          QStringLiteral("--data-binary"), QString::fromUtf8(json),
                          QStringLiteral("http://127.0.0.1:%1/json").arg(port) });
    }

    bool done() const { return m_process.state() == QProcess::NotRunning; }
    int status()
    {
        m_status += m_process.readAllStandardOutput();
        return m_status.toInt();
    }
    QByteArray body() const
    {
        QFile file(m_out);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private:
    QString m_out;
    QProcess m_process;
    QByteArray m_status;
};
