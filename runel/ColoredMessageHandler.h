#pragma once

#include <QString>
#include <QtGlobal>

class QCommandLineParser;

namespace Runel {

// The one log sink of every program: filters by debug level, optionally stamps the
// time, colours lines and sends debug/info/warning to stdout, critical/fatal to stderr.
// Constructing it installs the handler.
class ColoredMessageHandler
{
public:
    ColoredMessageHandler();

    // Adds -D/--debuglevel, -t/--timestamps and -z/--no-color to the program's parser.
    void addCommandLineOptions(QCommandLineParser* parser);
    // After QCommandLineParser::process: takes the three settings from the options.
    void processCommandLine();

    static void setDebugLevel(int level);
    static void setUseDebugTimestamps(bool use);
    static void setNoColor(bool noColor);

    static void messageHandler(QtMsgType type, const QMessageLogContext& context, const QString& msg);

private:
    static int m_nDebugLevel;
    static bool m_bUseDebugTimestamps;
    static bool m_bNoColor;

    QCommandLineParser* m_parser = nullptr;
};

} // namespace Runel
