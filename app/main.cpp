/*
 * Starts the HMI: sets up message handling and options, then builds the application, the QML
 * types, the window and the main state machine, and runs the event loop. Everything that needs the
 * application object lives in the lambda given to runProgram(). Resources, fonts and QML types
 * come before the QML source is loaded, because the shell needs them while it loads.
 */
#include "AppLog.h"
#include "BuildInfo.h"
#include "ColoredMessageHandler.h"
#include "MainStatemachine.h"
#include "MemoryUpkeep.h"
#include "ProgramFrame.h"
#include "QmlTypes.h"
#include "WatchdogController.h"
#include "ZyrQuickView.h"
#include "ZyrResources.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QScopeGuard>
#include <QTextStream>
#include <QUrl>

#include <memory>

int main(int argc, char* argv[])
{
    Runel::ColoredMessageHandler messageHandler;

    QCommandLineParser parser;
    const QCommandLineOption portOption = Runel::addProgramOptions(parser, messageHandler);
    const QCommandLineOption mcuDebugOption(
        { QStringLiteral("m"), QStringLiteral("mcu_debug") },
        QCoreApplication::translate("main", "MCU protocol debug level (default: 0)"),
        QCoreApplication::translate("main", "MCU debug level"), QCoreApplication::translate("main", "0"));
    // The option has to be in the parser before the command line is parsed.
    parser.addOption(mcuDebugOption);

    return Runel::runProgram(lcApp(), [&] {
        QGuiApplication app(argc, argv);
        SystemIo::WatchdogController watchdog(nullptr);
        Runel::startProgram(app, parser, messageHandler);

        QTextStream out(stdout);
        BuildInfo::writeBanner(out, QStringLiteral("ZyrUi - HMI of the Zyr coffee grinder"), 48);

        // The shell, its images and fonts live in a static library: register them first.
        ZyrResources::initResources();
        ZyrResources::loadApplicationFonts();
        QmlTypes::registerTypes();

        std::unique_ptr<ZyrQuickView> view(new ZyrQuickView);
        // The state machine works on the view's engine, so the view is made first. Plain reverse
        // destruction would then remove the state machine first, which the guard below turns
        // round.
        MainStatemachine mainStatemachine(view->engine());
        // The view goes before the components its QML still refers to, also on an exception.
        const auto viewGoesFirst = qScopeGuard([&view] { view.reset(); });
        mainStatemachine.setSerialPort(parser.value(portOption));
        // Text that is not a number gives 0, the same as the default.
        mainStatemachine.setMcuDebugLevel(parser.value(mcuDebugOption).toInt());
        // Set by tests that run the program on a loaded PC; never on the grinder.
        if (qEnvironmentVariableIsSet("ZYR_LOAD_PROOF_LINKS"))
            mainStatemachine.useLoadProofLinks();
        // Set before the window is shown, so that the first press already counts as activity.
        view->setMainStatemachine(&mainStatemachine);
        view->setSource(QUrl(QStringLiteral("qrc:/QmlComponents/ZyrUi.qml")));
        view->show();
        MemoryUpkeep memoryUpkeep;
        memoryUpkeep.create(view->engine());

        qCInfo(lcApp) << "######### Application Loop starts #########";
        // Runs after show() but before the loop, so events queued here are handled once exec()
        // starts.
        mainStatemachine.lateInit();
        return QGuiApplication::exec();
    });
}
