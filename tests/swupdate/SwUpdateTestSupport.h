#pragma once

#include "AppTestSupport.h"
#include "BoardSimulator.h"
#include "DeviceInfoCollector.h"
#include "EspDriver.h"
#include "EspMcuDriver.h"
#include "EspProtocolStack.h"
#include "McuDriver.h"
#include "SimMcuTunnel.h"
#include "SwUpdateController.h"
#include "SwUpdateStateFile.h"

#include <QCryptographicHash>
#include <QSignalSpy>
#include <QtTest>

namespace SwUpdateTest {

using namespace AppTest;
using MS = MainStatemachine;
using SW = SwUpdateController;
using NT = ZyrSqliteTypes;

// The package on the test root expects these versions.

inline const QByteArray EspVersion = "2.0.0";
inline const QByteArray EspBuild = "5";
inline const QString EspExpected = QStringLiteral("2.0.0-5");
inline const QString McuExpected = QStringLiteral("3.1.0");
inline const QByteArray Rootfs = "7-release-a1b2";

// The controller's own time-outs where a test is not about them: as long as a loaded
// machine may hold the process. The tests of a time-out shorten their own.
inline constexpr int LoadProofTimeoutMs = 20000;
// The board link's alive time while its port is closed: below the closed time, so the link
// is lost and its return brings the board's new version.
inline constexpr int ClosedPortAliveTimeoutMs = 100;

// The real composition of ZyrUi on a PC root, with the simulated board where a test needs
// it. Each "start" is a start of the program: construct, then the event loop runs.
class Bench
{
public:
    Bench()
    {
        writeFile(root().file(QStringLiteral("/usr/local/img/EspFirmwareConfig.json")),
                  "{\"VERSION_NO\": \"" + EspVersion + "\", \"BUILD_NO\": \"" + EspBuild
                      + "\", \"FILE\": \"EspFirmware.bin\"}");
        // 1200 bytes in all, naming the version the package expects.
        espImage = EspBoardSim::makeFirmwareImage(QByteArray(1200 - 17 - 32, 'e'), EspExpected);
        writeFile(root().file(QStringLiteral("/usr/local/img/EspFirmware.bin")), espImage);
        for (int type = 0; type < 4; ++type) {
            writeFile(root().file(QStringLiteral("/usr/local/img/McuFirmwareConfig%1.json").arg(type)),
                      "{\"SwVersion\": \"" + McuExpected.toUtf8() + "\", \"FirmwareFile\": \"McuFirmware.bin\"}");
        }
        writeFile(root().file(QStringLiteral("/usr/local/img/McuFirmware.bin")), QByteArray(700, 'm'));
        setRootfs(Rootfs, Rootfs);
    }

    const TestRoot& root() const { return frame.root; }

    void setRootfs(const QByteArray& installed, const QByteArray& nominal)
    {
        writeFile(root().file(QStringLiteral("/etc/issue")), "Welcome to QAL_ZYR." + installed + " \\n \\l\n");
        writeFile(root().file(QStringLiteral("/storage/rootfs_version")),
                  "Welcome to QAL_ZYR." + nominal + " \\n \\l\n");
    }

    void writeState(const QString& process, const QString& state, const QString& reason = QString())
    {
        QVERIFY(SwUpdateStateFile::write(SW::stateFilePath(), process, state, reason, false, 0));
    }

    QJsonObject stateFile() const { return readJson(SW::stateFilePath()); }

    // The board answers with the given versions; an empty ESP version keeps it silent.
    void attachBoard(const QString& espVersion, const QString& mcuVersion)
    {
        board.reset(new BoardSimulator);
        QVERIFY(board->open());
        board->esp()->setFirmwareVersion(espVersion);
        board->esp()->setRestartTime(200);
        auto tunnel = std::make_unique<SimMcuTunnel>(board->esp());
        tunnel->mcu()->setProductId(QStringLiteral("MCU-1"), QStringLiteral("42"), QStringLiteral("1"), mcuVersion);
        mcu = tunnel->mcu();
        board->setMcu(std::move(tunnel));
        board->useLoadProofTiming(mcu);
    }

    // Starts the program; the intervals are set before the event loop reads the file.
    MS* start(int pollMs = 10)
    {
        states.clear();
        infos.clear();
        MS* ms = frame.construct();
        SW::Intervals i = Frame::shortSwUpdateIntervals();
        i.interfacePollMs = pollMs;
        // Longer than the board's restart, as on the grinder.
        i.interfaceInterruptMs = 400;
        i.versionTimeoutMs = i.transferTimeoutMs = LoadProofTimeoutMs;
        i.espBeginMs = i.espDataMs = i.espFinishMs = LoadProofTimeoutMs;
        controller()->setIntervals(i);
        QObject::connect(controller(), &SW::swUpdateStateChanged, controller(),
                         [this] { states << SW::swUpdateStateString(controller()->swUpdateState()); });
        QObject::connect(controller(), &SW::swUpdateInfoChanged, controller(),
                         [this] { infos << controller()->swUpdateInfo(); });
        if (board) {
            EspProtocolStack* stack = ms->espDriver()->protocolStack();
            // Not about the link's supervision: a loaded machine that holds the process must
            // neither give a frame up nor end the link.
            stack->setRepeatDelay(EspProtocolStack::LoadProofRepeatDelayMs);
            stack->setAliveTimeout(EspProtocolStack::LoadProofAliveTimeoutMs);
            stack->setPingInterval(50);
            stack->setAliveDelay(50);
            ms->espDriver()->espMcuDriver()->mcuDriver()->setHmiStatusInterval(50);
            loseLinkWhilePortClosed(stack);
            ms->setSerialPort(board->portName());
        }
        return ms;
    }

    // The port closed for the board's restart is noticed as on the grinder, where it stays
    // closed for longer than the alive time: a short alive time for a closed port's silence
    // alone (a reopening closes for no time), long again once the link is lost.
    static void loseLinkWhilePortClosed(EspProtocolStack* stack)
    {
        // The port also closes while the stack is destroyed, by then only its base class.
        QObject* object = stack;
        QObject::connect(stack, &QIODevice::aboutToClose, stack, [stack, object] {
            if (!qobject_cast<EspProtocolStack*>(object))
                return;
            stack->setAliveTimeout(ClosedPortAliveTimeoutMs);
            QTimer::singleShot(0, stack, [stack] {
                if (stack->isOpen())
                    stack->setAliveTimeout(EspProtocolStack::LoadProofAliveTimeoutMs);
            });
        });
        QObject::connect(stack, &EspProtocolStack::aliveChanged, stack, [stack](bool alive) {
            if (!alive)
                stack->setAliveTimeout(EspProtocolStack::LoadProofAliveTimeoutMs);
        });
    }

    void stop()
    {
        if (frame.machine)
            QObject::disconnect(controller(), nullptr, nullptr, nullptr);
        frame.machine.reset();
    }

    SW* controller() const { return frame.machine->swUpdateController(); }
    bool waitForState(SW::SwUpdateStates state, int timeoutMs = TestWait::SafetyNetMs)
    {
        return Frame::waitFor([this, state] { return controller()->swUpdateState() == state; }, timeoutMs);
    }
    // Idle again and the program back in a grinding mode.
    bool waitForIdle(int timeoutMs = TestWait::SafetyNetMs)
    {
        return Frame::waitFor(
            [this] {
                return controller()->isIdle() && frame.machine->zyrMainstate() != MS::ZYR_SWUPDATE
                    && stateFile().value(QStringLiteral("State")).toString() == QLatin1String("IDLE");
            },
            timeoutMs);
    }
    bool listed(NT::SqliteNotificationType type) const { return frame.machine->notificationCenter()->isListed(type); }

    Frame frame;
    std::unique_ptr<BoardSimulator> board;
    SimMcu* mcu = nullptr;
    QByteArray espImage;
    QStringList states;
    QStringList infos;
};

// Counts the log lines that contain a text, beside the usual output.
class LogCounter
{
public:
    explicit LogCounter(const char* text)
    {
        s_text = text;
        s_count = 0;
        s_previous = qInstallMessageHandler(&LogCounter::handle);
    }
    ~LogCounter() { qInstallMessageHandler(s_previous); }
    int count() const { return s_count; }

private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message)
    {
        if (message.contains(QLatin1String(s_text)))
            ++s_count;
        s_previous(type, context, message);
    }
    static inline const char* s_text = nullptr;
    static inline int s_count = 0;
    static inline QtMessageHandler s_previous = nullptr;
};

// The two starts a foreign writer must not bend: new software whose root file system fails
// the check (rolled back), and a plain start (stays plain). Columns: the state file's
// process and state at start, and whether the root file system passes.
inline void addCheckOutcomeRows()
{
    QTest::addColumn<QString>("process");
    QTest::addColumn<QString>("state");
    QTest::addColumn<bool>("rootfsOk");
    QTest::newRow("new software with a failing root file system") << "Update"
                                                                  << "REBOOT" << false;
    QTest::newRow("plain start") << "Normal"
                                 << "IDLE" << true;
}

} // namespace SwUpdateTest
