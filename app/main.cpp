#include "AppLog.h"
#include "BuildInfo.h"
#include "ColoredMessageHandler.h"
#include "MainStatemachine.h"
#include "QmlTypes.h"
#include "RootPath.h"
#include "UnixSignalCatcher.h"
#include "WatchdogController.h"
#include "ZyrQuickView.h"
#include "ZyrResources.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QTextStream>
#include <QUrl>

#include <csignal>
#include <memory>

int main(int argc, char* argv[])
{
    Runel::ColoredMessageHandler messageHandler;

    QCommandLineParser parser;
    parser.addHelpOption();
    messageHandler.addCommandLineOptions(&parser);
    const QCommandLineOption portOption(
        { QStringLiteral("p"), QStringLiteral("port") },
        QCoreApplication::translate("main", "serial port of ESP (default: /dev/ttySTM2)"),
        QCoreApplication::translate("main", "serial port"), QCoreApplication::translate("main", "/dev/ttySTM2"));
    const QCommandLineOption mcuDebugOption(
        { QStringLiteral("m"), QStringLiteral("mcu_debug") },
        QCoreApplication::translate("main", "MCU protocol debug level (default: 0)"),
        QCoreApplication::translate("main", "MCU debug level"), QCoreApplication::translate("main", "0"));
    parser.addOption(portOption);
    parser.addOption(mcuDebugOption);

    // Without a root a PC build would work on the host's own /dev/watchdog and /config.
    if (!Runel::isRootConfigured())
        return 1;

    int exitCode = 0;
    try {
        QGuiApplication app(argc, argv);
        SystemIo::WatchdogController watchdog(nullptr);
        Runel::UnixSignalCatcher::install({ SIGQUIT, SIGINT, SIGTERM, SIGHUP });

        parser.process(app);
        messageHandler.processCommandLine();

        QTextStream out(stdout);
        BuildInfo::writeBanner(out, QStringLiteral("ZyrUi - HMI of the Zyr coffee grinder"), 48);

        // The shell, its images and fonts live in a static library: register them first.
        ZyrResources::initResources();
        ZyrResources::loadApplicationFonts();
        QmlTypes::registerTypes();

        std::unique_ptr<ZyrQuickView> view(new ZyrQuickView);
        {
            MainStatemachine mainStatemachine(view->engine());
            mainStatemachine.setSerialPort(parser.value(portOption));
            mainStatemachine.setMcuDebugLevel(parser.value(mcuDebugOption).toInt());
            view->setMainStatemachine(&mainStatemachine);
            view->setSource(QUrl(QStringLiteral("qrc:/QmlComponents/ZyrUi.qml")));
            view->show();

            qCInfo(lcApp) << "######### Application Loop starts #########";
            mainStatemachine.lateInit();
            try {
                exitCode = app.exec();
            } catch (...) {
                // The view goes before the components its QML still refers to.
                view.reset();
                throw;
            }
            view.reset();
        }
    } catch (...) {
        qCCritical(lcApp) << "Caught unspecified exception!";
        exitCode = 0;
    }

    qCInfo(lcApp) << "Exit UI!";
    return exitCode;
}
