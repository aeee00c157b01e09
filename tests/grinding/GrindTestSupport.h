#pragma once

#include "EventWait.h"

// A grind controller on real peers: the ESP link and the MCU link to the simulated board
// on a pseudo-terminal, a real database, notification centre and settings store on a
// fresh root. Only the program frame and the recipe model are small fakes.

#include "BoardSimulator.h"
#include "EspDcHallMotorDriver.h"
#include "EspDriver.h"
#include "EspMcuDriver.h"
#include "EspProtocolStack.h"
#include "GrindController.h"
#include "GrindPeers.h"
#include "LoadProofLink.h"
#include "McuDriver.h"
#include "NotificationCenter.h"
#include "PlatformRunner.h"
#include "SettingsSerializer.h"
#include "SimMcuTunnel.h"
#include "SqliteInterface.h"
#include "StartStopButtonDriver.h"
#include "TestRoot.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QPair>
#include <QTimer>
#include <QtTest>

#include <functional>
#include <memory>

namespace GrindTest {

// Seed recipes of the database.
inline const QString ClassicUuid = QStringLiteral("52659fdc-7f2e-4ec1-a23c-d82a0d9fbd1f");
inline const QString PurgeUuid = QStringLiteral("43a3a2dc-25ca-4868-ac88-590150cb599a");
inline const QString TimeRecipeUuid = QStringLiteral("1efe7671-b365-4a3c-8cbb-90f0cf6a7baf");
inline const QString LibraryRecipeUuid = QStringLiteral("e261f9d6-7f4e-11ee-b962-0242ac120002");

struct FakeFrame : GrindFramePeer
{
    Mode currentMode = Mode::Classic;
    bool mcuIgnored = false;
    bool standby = false;
    bool swUpdateIdle = true;
    bool agsaRunning = false;
    int purgeFinished = 0;

    Mode mode() const override { return currentMode; }
    bool isMcuIgnored() const override { return mcuIgnored; }
    bool isStandbyActive() const override { return standby; }
    bool isSwUpdateIdle() const override { return swUpdateIdle; }
    bool isAgsaRunning() const override { return agsaRunning; }
    void finishPurgeMode() override { ++purgeFinished; }
};

// Recipes as the recipe model would give them for the frame's current mode.
struct FakeRecipes : GrindRecipePeer
{
    explicit FakeRecipes(const FakeFrame& frame)
        : m_frame(frame)
    {
    }

    int classicSpeed = 1400;
    std::optional<TimeRecipeValues> timeRecipe = TimeRecipeValues{ 900, 400 };
    std::optional<int> librarySpeed = 1100;
    std::optional<int> grammageDosingTimeMs = 2500;

    int classicModeMotorSpeed() const override { return classicSpeed; }
    std::optional<TimeRecipeValues> currentTimeRecipe() const override { return timeRecipe; }
    std::optional<int> currentLibraryRecipeMotorSpeed() const override { return librarySpeed; }
    std::optional<int> currentLibraryGrammageDosingTimeMs() const override { return grammageDosingTimeMs; }
    QString currentRecipeUuid() const override
    {
        switch (m_frame.currentMode) {
        case GrindFramePeer::Mode::Classic:
            return ClassicUuid;
        case GrindFramePeer::Mode::Time:
            return TimeRecipeUuid;
        case GrindFramePeer::Mode::Library:
            return LibraryRecipeUuid;
        case GrindFramePeer::Mode::Purge:
            return PurgeUuid;
        default:
            return QString();
        }
    }

private:
    const FakeFrame& m_frame;
};

using TestWait::waitUntil;

#define GRIND_TRY_VERIFY(expr) ZYR_TRY_VERIFY(expr, 10000)

// Short guards, so a test of one guard does not wait for the real ones.
inline GrindController::Intervals shortIntervals()
{
    GrindController::Intervals i;
    i.restartBlockerMs = 300;
    i.acUnderVoltageConfirmMs = 320;
    i.timedRunMarginMs = 200;
    i.maxGrindMs = 4000;
    i.maxGrindToleranceMs = 1000;
    return i;
}

class Rig
{
public:
    // boardType: what the MCU reports, which decides whether its voltage bits are AC or DC.
    explicit Rig(int boardType = 1)
    {
        center.create();
        sqlite = std::make_unique<SqliteInterface>();
        sqlite->setFlushTiming(3600 * 1000, 3600);
        sqlite->create(&center);
        center.setSqliteInterface(sqlite.get());
        settings.create(&center, sqlite.get(), nullptr, nullptr, nullptr, nullptr);

        auto owned = std::make_unique<SimMcuTunnel>(board.esp());
        tunnel = owned.get();
        board.setMcu(std::move(owned));
        simMcu()->setBoardType(boardType);

        esp.protocolStack()->setPingInterval(50);
        esp.protocolStack()->setAliveDelay(50);
        LoadProofLink::apply(esp.protocolStack(), board.esp());
        mcu()->setHmiStatusInterval(100);
        esp.create();

        GrindController::Peers peers;
        peers.mcuDriver = mcu();
        peers.settings = &settings;
        peers.sqliteInterface = sqlite.get();
        peers.notificationCenter = &center;
        peers.pduMotorDriver = esp.pduDcHallMotorDriver();
        peers.frame = &frame;
        peers.recipes = &recipes;
        grind.create(peers);
        grind.setIntervals(shortIntervals());
        wire();
        QObject::connect(simMcu(), &SimMcu::frameReceived, &grind,
                         [this](int msgType, int transactionId, const QByteArray&) { count(msgType, transactionId); });
    }

    // The board is up and the MCU alive with every link-up request answered and the
    // link-up motor configuration taken.
    bool open()
    {
        if (!root.isValid() || !board.open() || !esp.protocolStack()->openPort(board.portName()))
            return false;
        return waitUntil([this] {
            return mcu()->isMcuAlive() && mcu()->isMcuBoardTypeValid() && mcu()->isProductIdValid()
                && mcu()->isMotorInfoValid() && mcu()->isMotorDcBusVoltageValid()
                && messagesReceived(UpppMcu::MsgTypeMotorConfig) >= 1
                && esp.startStopButtonDriver()->buttonState() == StartStopButtonDriver::Released;
        });
    }

    McuDriver* mcu() { return esp.espMcuDriver()->mcuDriver(); }
    // Messages of this UPPP type that reached the simulated MCU. A frame the link repeats
    // because its acknowledgement came late is one message: the repeat is the link's
    // supervision, not a second command.
    int messagesReceived(int msgType) const { return m_messagesReceived.value(msgType); }
    bool waitForMcuAlive()
    {
        return waitUntil([this] { return mcu()->isMcuAlive(); });
    }
    SimMcu* simMcu() { return tunnel->mcu(); }

    // One press and release of the start/stop button at the board.
    void click()
    {
        board.esp()->setButtonPressed(true);
        board.esp()->setButtonPressed(false);
    }

    bool isListed(ZyrSqliteTypes::SqliteNotificationType type) const { return center.isListed(type); }

    // The database's answer once the buffered writes have reached it; sqlite3 is the oracle.
    // The event loop runs meanwhile, so the links keep their supervision on a slow machine.
    QString query(const QString& sql)
    {
        if (!sqlite->flushBufferFile())
            return QStringLiteral("buffer not flushed");
        QProcess process;
        Runel::PlatformRunner::start(process, QStringLiteral("sqlite3"), { sqlite->dbFile(), sql });
        bool finished = false;
        QObject::connect(&process, qOverload<int, QProcess::ExitStatus>(&QProcess::finished),
                         [&finished] { finished = true; });
        if (!waitUntil([&finished] { return finished; }, 20000))
            return QStringLiteral("sqlite3 did not finish");
        return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    }

    TestRoot root;
    NotificationCenter center;
    SettingsSerializer settings;
    std::unique_ptr<SqliteInterface> sqlite;
    BoardSimulator board;
    SimMcuTunnel* tunnel = nullptr;
    EspDriver esp;
    FakeFrame frame;
    FakeRecipes recipes{ frame };
    GrindController grind;

private:
    QHash<int, int> m_messagesReceived;
    QPair<int, int> m_lastMessage{ -1, -1 };

    void count(int msgType, int transactionId)
    {
        if (msgType == UpppLevel3::MsgTypeAck || msgType == UpppLevel3::MsgTypeNack)
            return;
        // With one message in flight, a repetition follows its original with nothing but
        // acknowledgements between them.
        const QPair<int, int> message(msgType, transactionId);
        if (message == m_lastMessage)
            return;
        m_lastMessage = message;
        ++m_messagesReceived[msgType];
    }

    // The connections the program frame makes.
    void wire()
    {
        McuDriver* m = mcu();
        GrindController* g = &grind;
        QObject::connect(esp.startStopButtonDriver(), &StartStopButtonDriver::buttonStateChanged, g,
                         &GrindController::processStartStopButton);
        QObject::connect(m, &McuDriver::systemStatusHopperDismountedChanged, g, &GrindController::processHopperChanged);
        QObject::connect(m, &McuDriver::systemStatusGrinderChamberOpenChanged, g,
                         &GrindController::processGrinderChamberChanged);
        QObject::connect(m, &McuDriver::systemStatusMotorTimeoutChanged, g,
                         &GrindController::processMotorTimeoutChanged);
        QObject::connect(m, &McuDriver::mcuAliveChanged, &center, &NotificationCenter::processMcuInterfaceFailure);
        QObject::connect(m, &McuDriver::mcuAliveChanged, g, &GrindController::processMcuAliveChanged);
        QObject::connect(m, &McuDriver::systemStatusMotorRunningChanged, g,
                         &GrindController::processMcuStatusMotorRunningChanged);
        QObject::connect(m, &McuDriver::faultStatusBoardOverTempChanged, g,
                         &GrindController::processMcuFaultBoardOverTempActivated);
        QObject::connect(m, &McuDriver::faultStatusDcOverCurrentChanged, g,
                         &GrindController::processMcuFaultDcOverCurrentActivated);
        QObject::connect(m, &McuDriver::faultStatusAcOverVoltageChanged, g,
                         &GrindController::processMcuFaultAcOverVoltageActivated);
        QObject::connect(m, &McuDriver::faultStatusAcUnderVoltageChanged, g,
                         &GrindController::processMcuFaultAcUnderVoltageActivated);
        QObject::connect(m, &McuDriver::faultStatusDcOverVoltageChanged, g,
                         &GrindController::processMcuFaultDcOverVoltageActivated);
        QObject::connect(m, &McuDriver::faultStatusDcUnderVoltageChanged, g,
                         &GrindController::processMcuFaultDcUnderVoltageActivated);
        QObject::connect(m, &McuDriver::faultStatusHallSensorChanged, g,
                         &GrindController::processMcuFaultHallSensorActivated);
        QObject::connect(m, &McuDriver::faultStatusCurrentSensorChanged, g,
                         &GrindController::processMcuFaultCurrentSensorActivated);
        QObject::connect(m, &McuDriver::faultStatusRotorLockedChanged, g,
                         &GrindController::processMcuFaultRotorLockedActivated);
        QObject::connect(m, &McuDriver::faultStatusMotorOverTempChanged, g,
                         &GrindController::processMcuFaultMotorOverTempActivated);
        QObject::connect(m, &McuDriver::msgMotorActuationFinished, g,
                         &GrindController::processMsgMotorActuationFinished);
        QObject::connect(m, &McuDriver::msgMotorTimedRunFinished, g, &GrindController::processMsgMotorTimedRunFinished);
    }
};

} // namespace GrindTest
