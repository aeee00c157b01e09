#include "ProgramFrame.h"

#include "ColoredMessageHandler.h"
#include "RootPath.h"
#include "UnixSignalCatcher.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QLoggingCategory>

#include <csignal>

namespace Runel {

QCommandLineOption addProgramOptions(QCommandLineParser& parser, ColoredMessageHandler& messageHandler)
{
    parser.addHelpOption();
    messageHandler.addCommandLineOptions(&parser);
    // Under the root like every device, so that a PC run started without -p never opens the host's.
    const QCommandLineOption portOption(
        { QStringLiteral("p"), QStringLiteral("port") },
        QCoreApplication::translate("main", "serial port of ESP (default: /dev/ttySTM2)"),
        QCoreApplication::translate("main", "serial port"), rootedPath(QStringLiteral("/dev/ttySTM2")));
    parser.addOption(portOption);
    return portOption;
}

int runProgram(const QLoggingCategory& category, const std::function<int()>& run)
{
    // Without a root a PC build would work on the host's own /dev/watchdog and /config.
    if (!isRootConfigured())
        return 1;

    int exitCode = 0;
    try {
        exitCode = run();
    } catch (...) {
        qCCritical(category) << "Caught unspecified exception!";
        exitCode = 0;
    }

    qCInfo(category) << "Exit UI!";
    return exitCode;
}

void startProgram(QCoreApplication& app, QCommandLineParser& parser, ColoredMessageHandler& messageHandler)
{
    UnixSignalCatcher::install({ SIGQUIT, SIGINT, SIGTERM, SIGHUP });
    parser.process(app);
    messageHandler.processCommandLine();
}

} // namespace Runel
