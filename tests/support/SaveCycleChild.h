#pragma once

#include "EventWait.h"

#include <QByteArray>
#include <QProcess>
#include <QStringList>

// Power-cut tests: starts a child that saves in a loop and prints "saved <n>" after each
// save, lets it complete `saves` of them and kills it in the middle of the next. output holds
// all it printed. False when the child does not start or stops answering.
inline bool killChildMidSave(const QString& program, const QStringList& arguments, int saves, QByteArray& output)
{
    QProcess child;
    child.setStandardErrorFile(QProcess::nullDevice());
    child.start(program, arguments);
    if (!child.waitForStarted())
        return false;
    output.clear();
    while (output.count("saved ") < saves) {
        if (!child.waitForReadyRead(TestWait::SafetyNetMs))
            return false;
        output += child.readAllStandardOutput();
    }
    child.kill();
    if (!child.waitForFinished(TestWait::SafetyNetMs))
        return false;
    output += child.readAllStandardOutput();
    return true;
}
