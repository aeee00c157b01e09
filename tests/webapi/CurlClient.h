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
