// ZyrWsServer: receives update packages from one WebSocket client at a time and reports
// the upload in the update state file that ZyrUi watches.
#include "BuildInfo.h"
#include "ColoredMessageHandler.h"
#include "RootPath.h"
#include "UnixSignalCatcher.h"
#include "WsServerLog.h"
#include "ZyrWsServer.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QHostAddress>
#include <QTextStream>

#include <csignal>
#include <memory>

// The options are declared before the application object exists and read once it has parsed them;
// the server then lives as long as the event loop. The process returns 1 when no root is
// configured, -1 for a bad address or a failed create(), and otherwise what the loop returned.
int main(int argc, char* argv[])
{
    Runel::ColoredMessageHandler messageHandler;

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("ZyrWsServer - Web Socket server application for file download"));
    parser.addHelpOption();
    messageHandler.addCommandLineOptions(&parser);
    // Packages are installed from /storage, so that is where uploads go by default.
    const QCommandLineOption directoryOption({ QStringLiteral("d"), QStringLiteral("directory") },
                                             QStringLiteral("target directory for downloads (default: /storage)"),
                                             QStringLiteral("directory name"), QStringLiteral("/storage"));
    const QCommandLineOption portOption({ QStringLiteral("p"), QStringLiteral("port") },
                                        QStringLiteral("WebSocket server port (default: 9988)"),
                                        QStringLiteral("WebSocket server port"), QStringLiteral("9988"));
    const QCommandLineOption blockSizeOption({ QStringLiteral("b"), QStringLiteral("block size") },
                                             QStringLiteral("TCP blockt size (default: 1000)"),
                                             QStringLiteral("TCP blockt size"), QStringLiteral("1000"));
    const QCommandLineOption repeatsOption({ QStringLiteral("r"), QStringLiteral("repeats") },
                                           QStringLiteral("max. number of repeats per TCP packet (default: 100)"),
                                           QStringLiteral("number of repeats"), QStringLiteral("100"));
    // The grinder's web page reaches the server on every interface; tests bind loopback.
    const QCommandLineOption addressOption({ QStringLiteral("a"), QStringLiteral("address") },
                                           QStringLiteral("address to listen on (default: any)"),
                                           QStringLiteral("address"), QStringLiteral("any"));
    parser.addOption(directoryOption);
    parser.addOption(portOption);
    parser.addOption(blockSizeOption);
    parser.addOption(repeatsOption);
    parser.addOption(addressOption);

    int exitCode = 0;
    try {
        QCoreApplication app(argc, argv);
        Runel::UnixSignalCatcher::install({ SIGQUIT, SIGINT, SIGTERM, SIGHUP });
        // Needs the application object for its arguments. For --help or an unknown option it
        // prints a message and ends the process itself, so nothing below runs. The message
        // handler's own options have values only from here on.
        parser.process(app);
        messageHandler.processCommandLine();

        // Without a root a PC build would write the host's own /storage.
        if (!Runel::isRootConfigured())
            return 1;

        QHostAddress address(QHostAddress::Any);
        const QString addressText = parser.value(addressOption);
        if (addressText != QLatin1String("any") && !address.setAddress(addressText)) {
            qCCritical(lcWsServer) << "main(): invalid address" << addressText;
            return -1;
        }

        QTextStream out(stdout);
        BuildInfo::writeBanner(out, QStringLiteral("ZyrWsServer - WebSocket upload server of the Zyr coffee grinder"),
                               51);

        auto server = std::make_unique<ZyrWsServer>();
        // The conversions give 0 for text that is not a number. With -b abc the block size becomes
        // 0, create() refuses it as below 1 and the program ends here; port 0 instead lets the
        // system pick a free port.
        if (!server->create(quint16(parser.value(portOption).toUInt()),
                            Runel::rootedPath(parser.value(directoryOption)), parser.value(blockSizeOption).toInt(),
                            parser.value(repeatsOption).toInt(), address))
            return -1;
        exitCode = app.exec();
        // Destroys the server while the application object still exists, as its sockets and timers
        // need, and before the exit message, so that line marks a finished shutdown.
        server.reset();
        qCInfo(lcWsServer) << "Exit server!";
    } catch (...) {
        // Unwinding has already destroyed the server and the application here; the message
        // handler, declared outside the try block, is still alive for this line.
        qCCritical(lcWsServer) << "Caught unspecified exception";
        exitCode = 0;
    }
    return exitCode;
}
