#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

// The states the controller's record wrote into the state file, in order, from its log
// lines "writeSwUpdateStateFile <process> <state> <progress>"; beside the usual output.
class WrittenStates
{
public:
    WrittenStates()
    {
        s_lines.clear();
        s_previous = qInstallMessageHandler(&WrittenStates::handle);
    }
    ~WrittenStates() { qInstallMessageHandler(s_previous); }
    const QStringList& states() const { return s_lines; }

private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message)
    {
        if (message.startsWith(QLatin1String("writeSwUpdateStateFile ")))
            s_lines << message.split(QLatin1Char(' ')).value(2).remove(QLatin1Char('"'));
        s_previous(type, context, message);
    }
    static inline QStringList s_lines;
    static inline QtMessageHandler s_previous = nullptr;
};
