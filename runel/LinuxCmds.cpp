#include "LinuxCmds.h"

#include "PlatformRunner.h"

#include <QDebug>
#include <QStringList>

bool LinuxCmds::df(const QString& path, dfData_t& data, int timeoutMs)
{
    const Runel::PlatformRunner::Result result = Runel::PlatformRunner::run(QStringLiteral("df"), { path }, timeoutMs);
    if (!result.started || !result.finished) {
        qCritical() << "LinuxCmds::df() QProcess failed or timed out";
        return false;
    }

    QByteArray output = result.standardOutput;
    const int nul = output.indexOf('\0');
    if (nul >= 0)
        output.truncate(nul);
    const QStringList lines = QString::fromLocal8Bit(output).split(QLatin1Char('\n'), Qt::KeepEmptyParts);
    if (lines.size() < 2) {
        qCritical() << "LinuxCmds::df() illegal output line num != 2\n" << lines;
        return false;
    }

    const QString line = lines.at(1);
    const QStringList columns = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (columns.size() != 6) {
        qCritical().noquote() << QStringLiteral("LinuxCmds::df() illegal output params, expected 6 columns, <") + line
                + QLatin1Char('>');
        return false;
    }

    data.fileSystem = columns.at(0);
    data.blocks1K = columns.at(1).toInt(nullptr, 10);
    data.used = columns.at(2).toInt(nullptr, 10);
    data.available = columns.at(3).toInt(nullptr, 10);
    data.usePercent = columns.at(4).chopped(1).toInt(nullptr, 10);
    data.mountedOn = columns.at(5);
    return true;
}
