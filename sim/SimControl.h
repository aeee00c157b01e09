#pragma once

#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

class BoardSimulator;

// Text commands that script the simulated board, one per line: the control channel of
// the ZyrBoardSim program (stdin and a FIFO) and a handy driver for tests. Every command
// returns one reply line: "ok", "error: <why>" or, for "state", a JSON object.
//
// Other parts of the simulator (the MCU behind driver 10) add their own commands with
// addCommand().
class SimControl : public QObject
{
    Q_OBJECT

public:
    // Returns the reply; an empty reply means "ok".
    using Handler = std::function<QString(const QStringList& args)>;

    explicit SimControl(BoardSimulator* sim, QObject* parent = nullptr);

    QString execute(const QString& line);
    void addCommand(const QString& name, const QString& usage, Handler handler);
    QString help() const;
    // The board's state as one line of JSON (no passwords).
    QString stateJson() const;

    // Helpers for command handlers, also those that other parts of the board add.
    static QString usageError(const QString& usage);
    // "on"/"off" (also 1/0, true/false); false in ok when the word is neither.
    static bool parseSwitch(const QString& word, bool* ok);

signals:
    void quitRequested();

private:
    struct Command
    {
        QString usage;
        Handler handler;
    };

    void addBuiltins();

    BoardSimulator* m_sim;
    QMap<QString, Command> m_commands;
};
