// ZyrBoardSim: the simulated ESP32 driver board on a pseudo-terminal, and with a root its
// disc-distance sensors, for whole-program tests and the PC run. Prints "pty <path>" once
// the line is up; commands come on stdin and through a FIFO (see SimControl for the
// command set).
#include "BoardSimulator.h"
#include "SimControl.h"
#include "SimControlChannel.h"
#include "SimHttpFront.h"
#include "SimLog.h"
#include "SimMcuTunnel.h"

#include "AtomicFile.h"
#include "BoardLink.h"
#include "ColoredMessageHandler.h"
#include "JsonHelper.h"
#include "UnixSignalCatcher.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <csignal>
#include <cstdio>
#include <stdio.h>
#include <unistd.h>

namespace {

bool writePtyFile(const QString& path, const QString& slavePath)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    return Runel::AtomicFile::write(path, slavePath.toUtf8() + '\n') == Runel::AtomicFile::Result::Written;
}

// The version the start-up check of ZyrUi expects from the installed package, read by the
// same reader, so that it finds nothing to update; empty without a readable file.
QString packageEspFirmware(const QString& root)
{
    QJsonObject config;
    if (!JsonHelper::readJsonFile(root + QStringLiteral("/usr/local/img/EspFirmwareConfig.json"), config))
        return QString();
    return config.value(QStringLiteral("VERSION_NO")).toString() + QLatin1Char('-')
        + config.value(QStringLiteral("BUILD_NO")).toString();
}

} // namespace

int main(int argc, char* argv[])
{
    Runel::ColoredMessageHandler messageHandler;
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("ZyrBoardSim"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Simulated ESP32 driver board on a pseudo-terminal"));
    parser.addHelpOption();
    messageHandler.addCommandLineOptions(&parser);
    const QCommandLineOption rootOption(QStringLiteral("root"),
                                        QStringLiteral("PC root; control FIFO and pty file go to <root>/tmp "
                                                       "(default: $ZYR_ROOT)"),
                                        QStringLiteral("dir"));
    const QCommandLineOption ptyFileOption(QStringLiteral("pty-file"),
                                           QStringLiteral("write the pty path to this file"), QStringLiteral("file"));
    const QCommandLineOption linkOption(QStringLiteral("link"),
                                        QStringLiteral("make this name a link to the pty (taken over from an "
                                                       "earlier board)"),
                                        QStringLiteral("path"));
    const QCommandLineOption controlOption(QStringLiteral("control"),
                                           QStringLiteral("control FIFO (default: <root>/tmp/ZyrBoardSim.ctl)"),
                                           QStringLiteral("fifo"));
    const QCommandLineOption noStdinOption(QStringLiteral("no-stdin"), QStringLiteral("take no commands from stdin"));
    const QCommandLineOption paceOption(QStringLiteral("pace"), QStringLiteral("pace the line at 92,160 bytes/s"));
    const QCommandLineOption seedOption(QStringLiteral("seed"), QStringLiteral("seed of the fault injection"),
                                        QStringLiteral("n"));
    const QCommandLineOption pduOption(QStringLiteral("pdu"), QStringLiteral("the board carries a PDU motor"));
    const QCommandLineOption httpOption(QStringLiteral("http-port"),
                                        QStringLiteral("serve the web tunnel over HTTP on 127.0.0.1:<port>"),
                                        QStringLiteral("port"));
    const QCommandLineOption packageFirmwareOption(
        QStringLiteral("package-firmware"),
        QStringLiteral("run the ESP32 firmware that <root>/usr/local/img/EspFirmwareConfig.json describes"));
    parser.addOptions({ rootOption, ptyFileOption, linkOption, controlOption, noStdinOption, paceOption, seedOption,
                        pduOption, httpOption, packageFirmwareOption });
    parser.process(app);
    messageHandler.processCommandLine();
    Runel::UnixSignalCatcher::install({ SIGQUIT, SIGINT, SIGTERM, SIGHUP });

    QString root = parser.value(rootOption);
    if (root.isEmpty())
        root = QString::fromLocal8Bit(qgetenv("ZYR_ROOT"));

    BoardSimulator sim;
    if (!sim.open()) {
        qCCritical(lcSim, "ZyrBoardSim: cannot open a pseudo-terminal");
        return 1;
    }
    if (parser.isSet(paceOption))
        sim.line()->setPaced(true);
    if (parser.isSet(seedOption))
        sim.line()->setSeed(parser.value(seedOption).toUInt());
    if (parser.isSet(pduOption))
        sim.esp()->setPduPresent(true);
    if (parser.isSet(packageFirmwareOption) && !root.isEmpty()) {
        const QString version = packageEspFirmware(root);
        if (!version.isEmpty())
            sim.esp()->setFirmwareVersion(version);
    }

    // The disc-distance sensors write into the root's sysfs and IIO files.
    if (!root.isEmpty() && !sim.discSensors()->start(root)) {
        qCCritical(lcSim, "ZyrBoardSim: cannot lay out the disc-distance sensors");
        return 1;
    }

    SimControl control(&sim);
    QObject::connect(&control, &SimControl::quitRequested, &app, &QCoreApplication::quit);

    // The motor MCU behind driver 10.
    auto mcu = std::make_unique<SimMcuTunnel>(sim.esp());
    mcu->addControlCommands(&control);
    // The same variable as ZyrUi's, set by tests on a loaded PC.
    if (qEnvironmentVariableIsSet("ZYR_LOAD_PROOF_LINKS"))
        sim.useLoadProofTiming(mcu->mcu());
    sim.setMcu(std::move(mcu));

    SimHttpFront httpFront(sim.esp());
    if (parser.isSet(httpOption)) {
        bool ok = false;
        const uint port = parser.value(httpOption).toUInt(&ok);
        if (!ok || port > 65535 || !httpFront.listen(quint16(port))) {
            qCritical("ZyrBoardSim: cannot serve HTTP on that port");
            return 1;
        }
    }

    SimControlChannel stdinChannel(&control);
    if (!parser.isSet(noStdinOption))
        stdinChannel.watchDescriptor(0);
    SimControlChannel fifoChannel(&control);
    QString fifo = parser.value(controlOption);
    if (fifo.isEmpty() && !root.isEmpty())
        fifo = root + QStringLiteral("/tmp/ZyrBoardSim.ctl");
    if (!fifo.isEmpty() && !fifoChannel.openFifo(fifo))
        return 1;

    // Link and file first: whoever reads the "pty" line finds them in place. A board started
    // later with the same link takes it over, as a board that comes back on the same UART
    // would. The link goes through the board's own descriptor of the pty, so that once the
    // board has ended it leads nowhere rather than to whichever program gets the number.
    const QString link = parser.value(linkOption);
    QString linkTarget = sim.pty()->heldSlavePath();
    if (linkTarget.isEmpty())
        linkTarget = sim.portName();
    Runel::BoardLink::Owner linkOwner;
    if (!link.isEmpty() && !linkOwner.claim(link, linkTarget, sim.portName())) {
        qCCritical(lcSim, "ZyrBoardSim: cannot make the pty link");
        return 1;
    }
    if (parser.isSet(ptyFileOption) && !writePtyFile(parser.value(ptyFileOption), sim.portName())) {
        qCCritical(lcSim, "ZyrBoardSim: cannot write the pty file");
        return 1;
    }
    std::fprintf(stdout, "pty %s\n", sim.portName().toLocal8Bit().constData());
    if (!fifo.isEmpty())
        std::fprintf(stdout, "control %s\n", fifo.toLocal8Bit().constData());
    if (parser.isSet(httpOption))
        std::fprintf(stdout, "http 127.0.0.1:%u\n", unsigned(httpFront.port()));
    std::fflush(stdout);

    const int rc = app.exec();
    linkOwner.release();
    std::fprintf(stdout, "exit %d\n", rc);
    std::fflush(stdout);
    return rc;
}
