/*
 * Starts the test station: it prints the banner, loads resources, registers the QML types, builds
 * the state machine on the view's engine, loads the screen and enters the event loop. The types
 * must be registered before QML that uses them is loaded. A screen that fails to load ends the
 * program with 1.
 */
#include "BuildInfo.h"
#include "ColoredMessageHandler.h"
#include "KTestLog.h"
#include "KTestMainStatemachine.h"
#include "KTestQmlTypes.h"
#include "ProgramFrame.h"
#include "WatchdogController.h"
#include "ZyrResources.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickView>
#include <QScopeGuard>
#include <QTextStream>
#include <QUrl>

#include <memory>

int main(int argc, char* argv[])
{
    Runel::ColoredMessageHandler messageHandler;

    QCommandLineParser parser;
    const QCommandLineOption portOption = Runel::addProgramOptions(parser, messageHandler);

    return Runel::runProgram(lcKTest(), [&] {
        QGuiApplication app(argc, argv);
        SystemIo::WatchdogController watchdog(nullptr);
        Runel::startProgram(app, parser, messageHandler);

        QTextStream out(stdout);
        BuildInfo::writeBanner(out, QStringLiteral("ZyrKTest - factory test of the Zyr coffee grinder"), 48,
                               QLatin1String(KTest::VersionNo), QLatin1String(KTest::VersionDate));

        ZyrResources::initResources();
        ZyrResources::loadApplicationFonts();
        KTest::QmlTypes::registerTypes();

        // Held by pointer so that the guard below can destroy it before the state machine. As the
        // earlier local it would otherwise outlive it.
        std::unique_ptr<QQuickView> view(new QQuickView);
        KTest::MainStatemachine mainStatemachine(view->engine());
        // The view goes before the components its QML still refers to, also on an exception.
        const auto viewGoesFirst = qScopeGuard([&view] { view.reset(); });
        mainStatemachine.setSerialPort(parser.value(portOption));
        view->setSource(QUrl(QStringLiteral("qrc:/QmlComponents/ZyrKTest.qml")));
        // A qrc source is loaded synchronously, so a status other than Ready is a failure here and
        // not a load still running.
        if (view->status() != QQuickView::Ready) {
            // Without its screen the station cannot show a test: end instead of running blind.
            const auto errors = view->errors();
            for (const QQmlError& error : errors)
                qCCritical(lcKTest).noquote() << error.toString();
            qCCritical(lcKTest) << "Cannot load the test screen";
            return 1;
        }
        view->show();
        return QGuiApplication::exec();
    });
}
