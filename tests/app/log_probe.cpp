// Logs one debug and one warning line through the category of every library, under the
// program's own message handler and options.
#include "AppLog.h"
#include "ColoredMessageHandler.h"
#include "DatabaseLog.h"
#include "EspLog.h"
#include "GrindingLog.h"
#include "McuLog.h"
#include "ProtocolLog.h"
#include "ResourcesLog.h"
#include "RunelLog.h"
#include "SettingsLog.h"
#include "SettingsMenuLog.h"
#include "SimLog.h"
#include "SystemIoLog.h"
#include "WsServerLog.h"

#include <QCommandLineParser>
#include <QCoreApplication>

int main(int argc, char* argv[])
{
    Runel::ColoredMessageHandler handler;
    QCommandLineParser parser;
    handler.addCommandLineOptions(&parser);
    QCoreApplication app(argc, argv);
    parser.process(app);
    handler.processCommandLine();

    for (const QLoggingCategory& (*category)() :
         { lcRunel, lcApp, lcDb, lcSettings, lcEsp, lcProtocol, lcMcu, lcResources, lcSim, lcSystemIo, lcGrinding,
           lcSettingsMenu, lcWsServer }) {
        qCDebug(category, "probe %s", category().categoryName());
        qCWarning(category, "probe %s", category().categoryName());
    }
    return 0;
}
