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
