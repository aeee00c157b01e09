#include "BuildInfo.h"
#include "ColoredMessageHandler.h"
#include "KTestLog.h"
#include "KTestMainStatemachine.h"
#include "KTestQmlTypes.h"
#include "RootPath.h"
#include "UnixSignalCatcher.h"
#include "WatchdogController.h"
#include "ZyrResources.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickView>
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
    parser.addOption(portOption);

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
        BuildInfo::writeBanner(out, QStringLiteral("ZyrKTest - factory test of the Zyr coffee grinder"), 48,
                               QLatin1String(KTest::VersionNo), QLatin1String(KTest::VersionDate));

        ZyrResources::initResources();
        ZyrResources::loadApplicationFonts();
        KTest::QmlTypes::registerTypes();

        std::unique_ptr<QQuickView> view(new QQuickView);
        {
            KTest::MainStatemachine mainStatemachine(view->engine());
            mainStatemachine.setSerialPort(parser.value(portOption));
            view->setSource(QUrl(QStringLiteral("qrc:/QmlComponents/ZyrKTest.qml")));
            if (view->status() != QQuickView::Ready) {
                // Without its screen the station cannot show a test: end instead of running blind.
                const auto errors = view->errors();
                for (const QQmlError& error : errors)
                    qCCritical(lcKTest).noquote() << error.toString();
                qCCritical(lcKTest) << "Cannot load the test screen";
                exitCode = 1;
            } else {
                view->show();
                try {
                    exitCode = app.exec();
                } catch (...) {
                    // The view goes before the components its QML still refers to.
                    view.reset();
                    throw;
                }
            }
            view.reset();
        }
    } catch (...) {
        qCCritical(lcKTest) << "Caught unspecified exception!";
        exitCode = 0;
    }

    qCInfo(lcKTest) << "Exit UI!";
    return exitCode;
}
