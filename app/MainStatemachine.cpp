/*
 * Builds the components of the device program, wires their signals together and keeps the main
 * mode. The constructor creates the objects, publishes them to QML, connects them to their peers
 * and only then connects signals and sets up timers. Mode changes go through
 * activateZyrMainstate(), which checks the transition table, emits the change signal and starts a
 * delayed save. The last grinding mode and the recipe selections live in a JSON file, from which
 * the mode is restored after an update check, after standby and after a settings timeout. Recovery
 * steps wait in a queue until no notification is active.
 */
#include "MainStatemachine.h"

#include "AdcDmaDemuxer.h"
#include "AgsaControl.h"
#include "AtomicFile.h"
#include "AgsaLongDurationTest.h"
#include "AgsaMotionScheduler.h"
#include "AppLog.h"
#include "CpuMp157Driver.h"
#include "DddCouple.h"
#include "DddDriver.h"
#include "DddSensorSetup.h"
#include "DeviceInfoCollector.h"
#include "DiskUsageTime.h"
#include "DisplayController.h"
#include "EspDcHallMotorDriver.h"
#include "EspDriver.h"
#include "EspMcuDriver.h"
#include "EspProtocolStack.h"
#include "EspStepperMotorDriver.h"
#include "EspSwUpdateDriver.h"
#include "GrindController.h"
#include "HttpServerDriver.h"
#include "JsonApi.h"
#include "JsonHelper.h"
#include "LockableFile.h"
#include "McuDriver.h"
#include "McuProtocolLogger.h"
#include "NtcTempDriver.h"
#include "NotificationCenter.h"
#include "PeerAdapters.h"
#include "PlatformRunner.h"
#include "RecipeControl.h"
#include "RootPath.h"
#include "SettingsMenuContentFactory.h"
#include "SettingsSerializer.h"
#include "SettingsStatemachine.h"
#include "SpotLightDriver.h"
#include "SqliteInterface.h"
#include "StandbyController.h"
#include "StartStopButtonDriver.h"
#include "StartStopLightDriver.h"
#include "StatisticsBoard.h"
#include "SwUpdateController.h"
#include "SystemState.h"
#include "WifiDriver.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QQmlContext>
#include <QQmlEngine>
#include <QScopedValueRollback>

namespace {

// Keys of the last-state JSON object, shared by loadAndActivateFileState() and
// writeLastStateFile(). Renaming one makes the entry in files already stored on devices unreadable
// under the new name.
const char* const KeyState = "State";
const char* const KeyTimeRecipe = "StateTimeRecipe";
const char* const KeyLibraryRecipe = "StateLibraryRecipe";
const char* const KeyLibraryGrammage = "StateLibraryGrammage";

// A clock before this lies within the first month after the epoch: the RTC lost its time.
const qint64 ClockLostBeforeSecs = 2592000;

// Upper limit for the external sync command started after a write. It runs asynchronously, so this
// does not hold up the GUI thread.
const int SyncTimeoutMs = 30000;

// The modes that may be stored in the last-state file. Loading and saving both use this test, so
// what is written is accepted again on reading. Purge mode is left out, although it has the same
// outgoing transitions as these three.
bool isGrindingMode(int mode)
{
    return mode == MainStatemachine::ZYR_CLASSIC_MODE || mode == MainStatemachine::ZYR_TIME_MODE
        || mode == MainStatemachine::ZYR_LIBRARY_MODE;
}

// Forces an index into 0 to count - 1. With five entries, 7 becomes 4 and -1 becomes 0. An empty
// list gives an upper bound of 0 through the inner qMax, so the result is 0 and never -1; callers
// must still expect that index 0 has no entry then.
int clampIndex(int index, int count)
{
    return qBound(0, index, qMax(0, count - 1));
}

} // namespace

// The order of the steps in the body matters: objects must exist before they are published or
// given to each other, and the signals are connected after the peers are set, so signals sent
// while the components are being prepared do not yet reach the slots connected here. The clock is
// a replaceable function; by default it returns the system time.
MainStatemachine::MainStatemachine(QQmlEngine* engine, QObject* parent)
    : QObject(parent)
    , m_clock([] { return QDateTime::currentSecsSinceEpoch(); })
{
    // A component that throws while the program comes up (an unknown board) must not leave
    // the others running or leaking behind the exception.
    try {
        createComponents();
        createStateMachine();

        ensureExistingDirectory(lastStateFilePath());
        // Clears temporary files that an interrupted atomic write of the state file may have left
        // next to it. This happens before the program's own first save can create one.
        Runel::AtomicFile::removeTemporaries(lastStateFilePath());
        ensureExistingDirectory(rootPath() + QStringLiteral("/config/custom-splash-screen"));

        // Read once at start-up, so creating or deleting the marker file takes effect at the next
        // start. The flag goes to the device info collector and the update controller.
        m_mcuIgnored = QFile::exists(rootPath() + QStringLiteral("/config/mcu_ignored"));
        if (m_mcuIgnored)
            qCWarning(lcApp) << "MainStatemachine(): MCU will be ignored";

        publishContextProperties(engine);
        prepareComponents();
        prepareConnections();
        configureTimers();
    } catch (...) {
        // C++ does not run the destructor of an object whose constructor throws, so the same
        // teardown is called by hand. It has to cope with components that were not created yet,
        // which is why it tests the pointers it uses.
        destroyComponents();
        throw;
    }
}

MainStatemachine::~MainStatemachine()
{
    destroyComponents();
}

QString MainStatemachine::rootPath()
{
    return Runel::rootPath();
}

bool MainStatemachine::ensureExistingDirectory(const QString& filePath)
{
    return Runel::ensureExistingDirectory(filePath);
}

QString MainStatemachine::lastStateFilePath()
{
    return rootPath() + QStringLiteral("/config/LastState.json");
}

// Only constructs the objects; they learn about each other later, in prepareComponents().
// Splitting the two lets components refer to each other in both directions without depending on
// the order of construction.
void MainStatemachine::createComponents()
{
    m_notificationCenter = std::make_unique<NotificationCenter>();
    m_sqliteInterface = std::make_unique<SqliteInterface>(nullptr);
    m_recipeControl = std::make_unique<RecipeControl>(nullptr);
    m_espDriver = std::make_unique<EspDriver>();
    auto httpServerDriver = std::make_unique<HttpServerDriver>(ZyrProtocol::DriverId::HttpServer);
    auto jsonApi = std::make_unique<JsonApi>();
    // The callback reads the member pointers when it is called, not here. Several of them, such as
    // m_settingsSerializer and m_systemState, are filled further down, so it must not be called
    // before createComponents() is through, or it would hand null pointers to the web server and
    // its API.
    m_espDriver->setWebApi(std::move(httpServerDriver), std::move(jsonApi), [this](EspProtocolStack* stack) {
        auto* http = static_cast<HttpServerDriver*>(m_espDriver->httpServerDriver());
        auto* api = static_cast<JsonApi*>(m_espDriver->jsonApi());
        http->create(stack, api, m_deviceInfoCollector.get(), m_settingsSerializer.get(), m_sqliteInterface.get());
        api->create(http, m_sqliteInterface.get(), m_settingsSerializer.get(), m_mcuProtocolLogger.get(),
                    m_swUpdateController.get(), m_deviceInfoCollector.get(), m_systemState.get());
    });
    m_dddCouple = std::make_unique<DddCouple>(nullptr);
    m_dddCoarseDriver = std::make_unique<SystemIo::DddDriver>(nullptr);
    m_dddFineDriver = std::make_unique<SystemIo::DddDriver>(nullptr);
    m_displayController = std::make_unique<DisplayController>(nullptr);
    m_standbyController = std::make_unique<StandbyController>();
    m_deviceInfoCollector = std::make_unique<DeviceInfoCollector>(nullptr);
    m_swUpdateController = std::make_unique<SwUpdateController>(nullptr);
    m_settingsSerializer = std::make_unique<SettingsSerializer>(nullptr);
    m_settingsStatemachine = std::make_unique<SettingsStatemachine>(nullptr);
    m_agsaControl = std::make_unique<AgsaControl>(nullptr);
    m_grindController = std::make_unique<GrindController>(nullptr);
    m_adcDmaDemuxer = std::make_unique<SystemIo::AdcDmaDemuxer>(nullptr);
    m_cpuMp157Driver = std::make_unique<SystemIo::CpuMp157Driver>();
    m_mcuProtocolLogger = std::make_unique<McuProtocolLogger>(nullptr);
    m_systemState = std::make_unique<SystemState>(nullptr);
    m_agsaMotionScheduler = std::make_unique<AgsaMotionScheduler>(nullptr);
}

// Fills the given machine with the modes and the permitted transitions. Every mode except
// ZYR_UNKNOWN is also listed as its own target, so reloading the state file may ask for the mode
// that is already active. Purge mode can be entered from the three grinding modes and from itself,
// but not from settings, error, update or standby.
void MainStatemachine::buildStateTable(Runel::StateMachine<ZyrMainstates>& machine)
{
    // No mode does anything on entry: all effects come from the change signal. ZYR_UNKNOWN
    // is never entered.
    for (ZyrMainstates mode : { ZYR_CLASSIC_MODE, ZYR_TIME_MODE, ZYR_LIBRARY_MODE, ZYR_SETTINGS_MODE, ZYR_ERROR,
                                ZYR_SWUPDATE, ZYR_STANDBY, ZYR_PURGE_MODE })
        machine.addState(mode);

    auto allow = [&machine](ZyrMainstates from, std::initializer_list<ZyrMainstates> targets) {
        for (ZyrMainstates to : targets)
            machine.allowTransition(from, to);
    };
    // ZYR_UNKNOWN has one way out, into update mode, which is also the start state set in
    // createStateMachine().
    allow(ZYR_UNKNOWN, { ZYR_SWUPDATE });
    for (ZyrMainstates from : { ZYR_CLASSIC_MODE, ZYR_TIME_MODE, ZYR_LIBRARY_MODE, ZYR_PURGE_MODE })
        allow(from,
              { ZYR_CLASSIC_MODE, ZYR_TIME_MODE, ZYR_LIBRARY_MODE, ZYR_SETTINGS_MODE, ZYR_ERROR, ZYR_SWUPDATE,
                ZYR_STANDBY, ZYR_PURGE_MODE });
    for (ZyrMainstates from : { ZYR_SETTINGS_MODE, ZYR_ERROR, ZYR_SWUPDATE })
        allow(from,
              { ZYR_CLASSIC_MODE, ZYR_TIME_MODE, ZYR_LIBRARY_MODE, ZYR_SETTINGS_MODE, ZYR_ERROR, ZYR_SWUPDATE,
                ZYR_STANDBY });
    // Settings mode is missing here: waking up goes through the state file, which leads back to a
    // grinding mode. Update mode is allowed, so an update can begin while the device is in
    // standby.
    allow(ZYR_STANDBY, { ZYR_CLASSIC_MODE, ZYR_TIME_MODE, ZYR_LIBRARY_MODE, ZYR_ERROR, ZYR_SWUPDATE, ZYR_STANDBY });
}

void MainStatemachine::createStateMachine()
{
    buildStateTable(m_stateMachine);
    // The start-up check runs first; no entry action, no signal, no save.
    m_stateMachine.setStartState(ZYR_SWUPDATE);
}

// The strings are the names under which QML finds the objects, so renaming one here breaks the QML
// that uses it. The context does not take ownership: the objects stay with this class and must
// live as long as QML uses them. Without an engine nothing is published and the rest of the
// program still comes up.
void MainStatemachine::publishContextProperties(QQmlEngine* engine)
{
    if (!engine)
        return;
    QQmlContext* context = engine->rootContext();
    context->setContextProperty(QStringLiteral("mainStatemachine"), this);
    context->setContextProperty(QStringLiteral("notificationCenter"), m_notificationCenter.get());
    context->setContextProperty(QStringLiteral("dddCouple"), m_dddCouple.get());
    context->setContextProperty(QStringLiteral("ddd1Driver"), m_dddCoarseDriver.get());
    context->setContextProperty(QStringLiteral("ddd2Driver"), m_dddFineDriver.get());
    context->setContextProperty(QStringLiteral("settingsSerializer"), m_settingsSerializer.get());
    context->setContextProperty(QStringLiteral("settingsStateMachine"), m_settingsStatemachine.get());
    context->setContextProperty(QStringLiteral("settingsMenuContentFactory"), m_settingsStatemachine->contentFactory());
    context->setContextProperty(QStringLiteral("statisticsBoard"), m_settingsStatemachine->statisticsBoard());
    context->setContextProperty(QStringLiteral("diskUsageTime"), m_settingsStatemachine->diskUsageTime());
    context->setContextProperty(QStringLiteral("standbyController"), m_standbyController.get());
    context->setContextProperty(QStringLiteral("deviceInfoCollector"), m_deviceInfoCollector.get());
    context->setContextProperty(QStringLiteral("recipeControl"), m_recipeControl.get());
    context->setContextProperty(QStringLiteral("displayController"), m_displayController.get());
    context->setContextProperty(QStringLiteral("swUpdateController"), m_swUpdateController.get());
    // The ESP driver supplies its own pairs of name and object, so a driver added to that list is
    // published without a change here.
    const auto espDrivers = m_espDriver->qmlDrivers();
    for (const auto& driver : espDrivers)
        context->setContextProperty(driver.first, driver.second);
    context->setContextProperty(QStringLiteral("agsaControl"), m_agsaControl.get());
    context->setContextProperty(QStringLiteral("agsaLongDurationTest"), m_agsaControl->longDurationTest());
    context->setContextProperty(QStringLiteral("sqliteInterface"), m_sqliteInterface.get());
    context->setContextProperty(QStringLiteral("grindController"), m_grindController.get());
    context->setContextProperty(QStringLiteral("agsaMotionScheduler"), m_agsaMotionScheduler.get());
}

// Gives each component the peers it works with and then passes the current settings to the
// drivers. Raw pointers are handed out throughout, so the components and adapters must stay alive
// as members for as long as their users may call them. Some components receive peers whose own
// create() comes later in this method.
void MainStatemachine::prepareComponents()
{
    m_cpuMp157Driver->dumpRegisterAddressMap();
    m_cpuMp157Driver->readAdcParameters();

    // Connects the helper behind the "state file could not be written" notification with the
    // notification center. saveZyrMainState() switches it on and off, so this has to happen before
    // the first save.
    m_stateFileWriteFailed.create(m_notificationCenter.get(),
                                  ZyrSqliteTypes::SqliteNotificationType_MAIN_STATE_FILE_WRITE_FAILED);

    // Adapters let a component see only the interface it needs instead of this whole class or
    // another component. They are kept in members because the receivers are given a plain pointer.
    m_grindFramePeer.reset(new GrindFrameAdapter(this));
    m_grindRecipePeer.reset(new GrindRecipeAdapter(m_recipeControl.get()));
    GrindController::Peers grindPeers;
    grindPeers.mcuDriver = m_espDriver->espMcuDriver()->mcuDriver();
    grindPeers.settings = m_settingsSerializer.get();
    grindPeers.sqliteInterface = m_sqliteInterface.get();
    grindPeers.notificationCenter = m_notificationCenter.get();
    grindPeers.pduMotorDriver = m_espDriver->pduDcHallMotorDriver();
    grindPeers.frame = m_grindFramePeer.get();
    grindPeers.recipes = m_grindRecipePeer.get();
    m_grindController->create(grindPeers);
    m_agsaSchedulerPeer.reset(new AgsaSchedulerAdapter(this));
    m_agsaMotionScheduler->create(m_agsaSchedulerPeer.get(), m_agsaControl.get(), m_dddCouple.get());
    m_deviceInfoCollector->create(m_mcuIgnored, m_espDriver->espMcuDriver()->mcuDriver(), m_espDriver->at24c16Driver(),
                                  m_espDriver->swUpdateDriver());

    // The notification center gets functions instead of pointers to the AGSA classes. They ask for
    // the state at the moment of the call, so it sees the current setting and failure flags rather
    // than a copy taken at start-up.
    NotificationCenter::AgsaSources agsaSources;
    agsaSources.isAgsaEnabled = [this] { return m_settingsSerializer->agsaEnabled(); };
    agsaSources.isFailedNoDdd = [this] { return m_agsaControl->isFailedNoDdd(); };
    agsaSources.isFailedBlockage = [this] { return m_agsaControl->isFailedBlockage(); };
    agsaSources.isFailedTimeout = [this] { return m_agsaControl->isFailedTimeout(); };
    m_notificationCenter->create(m_sqliteInterface.get(), agsaSources);

    m_sqliteInterface->create(m_notificationCenter.get(), [this] { return m_settingsSerializer->isStartOfWeekSun(); });

    m_pduSettingsPeer.reset(new PduMotorSettingsAdapter(m_espDriver->pduDcHallMotorDriver()));
    m_agsaSettingsPeer.reset(new AgsaSettingsAdapter(m_agsaControl.get()));
    m_deviceInfoSettingsPeer.reset(new DeviceInfoSettingsAdapter(m_deviceInfoCollector.get()));
    m_wifiSettingsPeer.reset(new WifiSettingsAdapter(m_espDriver->wifiDriver()));
    m_settingsSerializer->create(m_notificationCenter.get(), m_sqliteInterface.get(), m_pduSettingsPeer.get(),
                                 m_agsaSettingsPeer.get(), m_deviceInfoSettingsPeer.get(), m_wifiSettingsPeer.get());

    m_agsaMenuPeer.reset(new AgsaMenuAdapter(m_agsaControl.get(), m_dddCouple.get()));
    m_settingsStatemachine->create(m_settingsSerializer.get(), m_sqliteInterface.get(), m_notificationCenter.get(),
                                   m_espDriver->wifiDriver(), m_agsaMenuPeer.get());
    m_recipeControl->create(m_sqliteInterface.get(), m_notificationCenter.get(), m_grindFramePeer.get());
    m_espDriver->create();
    // The standby controller asks for the mode through this function whenever it needs it, so it
    // holds no second copy that could lag behind the state machine.
    m_standbyController->create(m_settingsSerializer.get(), [this] { return zyrMainstate(); });

    // The two sensor drivers are set up before the couple that combines their values is created on
    // top of them.
    SystemIo::createDddSensors(m_adcDmaDemuxer.get(), m_deviceInfoCollector.get(), m_dddCoarseDriver.get(),
                               m_dddFineDriver.get());
    m_dddCouple->create(m_dddCoarseDriver.get(), m_dddFineDriver.get());

    // The update controller needs the widest view of the system: links, board identity,
    // notifications and database. Waking the device is passed in as a function, so it needs no
    // pointer to the standby controller.
    SwUpdateController::Peers swUpdatePeers;
    swUpdatePeers.espDriver = m_espDriver.get();
    swUpdatePeers.mcuDriver = m_espDriver->espMcuDriver()->mcuDriver();
    swUpdatePeers.deviceInfo = m_deviceInfoCollector.get();
    swUpdatePeers.notificationCenter = m_notificationCenter.get();
    swUpdatePeers.sqliteInterface = m_sqliteInterface.get();
    swUpdatePeers.wakeUp = [this] { m_standbyController->wakeUp(); };
    swUpdatePeers.mcuIgnored = m_mcuIgnored;
    m_swUpdateController->create(swUpdatePeers);
    m_agsaControl->create(m_deviceInfoCollector->zyrUiSerialNo(), m_espDriver->agsaStepperMotorDriver(),
                          m_dddCouple.get());

    // The settings signals are connected only afterwards, in prepareConnections(). The current
    // values therefore have to be pushed into display, spot light, temperature driver and distance
    // sensors here; otherwise these would keep their own defaults until somebody changes the
    // setting.
    m_displayController->setBrightness(m_settingsSerializer->displayBrightness());
    m_displayController->setBrightnessDisable(m_standbyController->isStandbyActive());
    m_espDriver->spotLightDriver()->processStandbyChanged(m_standbyController->isStandbyActive());
    m_espDriver->spotLightDriver()->processShowSpotLightChanged(m_settingsSerializer->showSpotLight());
    m_espDriver->ntcTempDriver()->setShowTempWarning(m_settingsSerializer->showTempWarning());
    m_espDriver->ntcTempDriver()->setTempThresCelsiusX100(m_settingsSerializer->tempThresCelsiusX100());
    // Restores the zero positions that processDddCalibrated() stored after the last calibration.
    // The drivers take them in tenths of a degree, so 125 stands for 12.5 degrees.
    m_dddCoarseDriver->setCalibrationAngle10thDeg(m_settingsSerializer->ddd1CalibrationAngle10thDeg());
    m_dddFineDriver->setCalibrationAngle10thDeg(m_settingsSerializer->ddd2CalibrationAngleq10thDeg());

    m_mcuProtocolLogger->create(m_systemState.get());
    m_mcuProtocolLogger->setDeviceSerialNo(m_deviceInfoCollector->zyrUiSerialNo());
}

// Every connection between the components, in one place. Slots of one signal run in the
// order their connections are made here.
void MainStatemachine::prepareConnections()
{
    EspDriver* esp = m_espDriver.get();
    McuDriver* mcu = esp->espMcuDriver()->mcuDriver();
    GrindController* grind = m_grindController.get();
    AgsaMotionScheduler* agsaScheduler = m_agsaMotionScheduler.get();
    SettingsSerializer* settings = m_settingsSerializer.get();

    // Software update
    connect(m_swUpdateController.get(), &SwUpdateController::swUpdateStarted, this,
            &MainStatemachine::processSwUpdateStart);
    // The end of an update, and also the end of the start-up check, leads out of update mode
    // through this connection.
    connect(m_swUpdateController.get(), &SwUpdateController::swUpdateStopped, this,
            &MainStatemachine::processSwUpdateStop);

    // Recipes
    connect(m_recipeControl.get(), &RecipeControl::currentTimeRecipeIndexChanged, this,
            &MainStatemachine::processTimeRecipeIndexChanged);
    connect(m_recipeControl.get(), &RecipeControl::currentLibraryIndexChanged, this,
            &MainStatemachine::processLibraryRecipeIndexChanged);
    connect(m_recipeControl.get(), &RecipeControl::currentLibraryGrammageIndexChanged, this,
            &MainStatemachine::processLibraryGrammageIndexChanged);
    // Signals between two components are connected directly where the frame has nothing to add;
    // this class only receives those that touch the mode, the state file or several components at
    // once.
    connect(m_recipeControl.get(), &RecipeControl::startDelayedAgsa, agsaScheduler,
            &AgsaMotionScheduler::startDelayedAgsa);
    connect(m_recipeControl.get(), &RecipeControl::currentGrindingSizeChanged, agsaScheduler,
            &AgsaMotionScheduler::processGrindingSizeChanged);

    // ESP link
    connect(esp, &EspDriver::connectedChanged, m_notificationCenter.get(), &NotificationCenter::processEspAliveChanged);
    connect(esp, &EspDriver::connectedChanged, this, &MainStatemachine::processEspAliveChanged);

    // AGSA
    connect(m_agsaControl.get(), &AgsaControl::failedChanged, m_notificationCenter.get(),
            &NotificationCenter::processAgsaFailure);
    connect(m_agsaControl.get(), &AgsaControl::approachTarget, agsaScheduler,
            &AgsaMotionScheduler::processApproachTarget);
    connect(m_agsaControl.get(), &AgsaControl::controllerStopped, agsaScheduler, &AgsaMotionScheduler::finishPurgeMode);

    // Start/stop button: the grind controller's connection is taken away during standby.
    connectStartStopButton();
    // A second, independent receiver of the button. It stays connected during standby, when the
    // connection to the grind controller is gone, so a press can still wake the device.
    connect(esp->startStopButtonDriver(), &StartStopButtonDriver::buttonStateChanged, m_standbyController.get(),
            &StandbyController::wakeUp);

    connect(esp->pduDcHallMotorDriver(), &EspDcHallMotorDriver::faultPinActiveChanged, m_notificationCenter.get(),
            &NotificationCenter::processPduFaultPinActiveFailure);

    // MCU status and faults
    connect(mcu, &McuDriver::systemStatusHopperDismountedChanged, esp->pduDcHallMotorDriver(),
            &EspDcHallMotorDriver::testMotor);
    // Connected after the motor test above, so when the hopper state changes the PDU motor test is
    // triggered before the grind controller hears of it.
    connect(mcu, &McuDriver::systemStatusHopperDismountedChanged, grind, &GrindController::processHopperChanged);
    connect(mcu, &McuDriver::systemStatusGrinderChamberOpenChanged, grind,
            &GrindController::processGrinderChamberChanged);
    connect(mcu, &McuDriver::systemStatusMotorTimeoutChanged, grind, &GrindController::processMotorTimeoutChanged);
    connect(mcu, &McuDriver::mcuAliveChanged, m_notificationCenter.get(),
            &NotificationCenter::processMcuInterfaceFailure);
    connect(mcu, &McuDriver::ktestStepReceived, this, &MainStatemachine::processTestStepReceived);
    // The same signal already goes to the notification center above; this second connection lets
    // the grind controller react to a lost or returning link as well.
    connect(mcu, &McuDriver::mcuAliveChanged, grind, &GrindController::processMcuAliveChanged);
    connect(mcu, &McuDriver::systemStatusMotorRunningChanged, grind,
            &GrindController::processMcuStatusMotorRunningChanged);
    connect(mcu, &McuDriver::faultStatusBoardOverTempChanged, grind,
            &GrindController::processMcuFaultBoardOverTempActivated);
    connect(mcu, &McuDriver::faultStatusDcOverCurrentChanged, grind,
            &GrindController::processMcuFaultDcOverCurrentActivated);
    connect(mcu, &McuDriver::faultStatusAcOverVoltageChanged, grind,
            &GrindController::processMcuFaultAcOverVoltageActivated);
    connect(mcu, &McuDriver::faultStatusAcUnderVoltageChanged, grind,
            &GrindController::processMcuFaultAcUnderVoltageActivated);
    connect(mcu, &McuDriver::faultStatusDcOverVoltageChanged, grind,
            &GrindController::processMcuFaultDcOverVoltageActivated);
    connect(mcu, &McuDriver::faultStatusDcUnderVoltageChanged, grind,
            &GrindController::processMcuFaultDcUnderVoltageActivated);
    connect(mcu, &McuDriver::faultStatusHallSensorChanged, grind, &GrindController::processMcuFaultHallSensorActivated);
    connect(mcu, &McuDriver::faultStatusCurrentSensorChanged, grind,
            &GrindController::processMcuFaultCurrentSensorActivated);
    connect(mcu, &McuDriver::faultStatusRotorLockedChanged, grind,
            &GrindController::processMcuFaultRotorLockedActivated);
    connect(mcu, &McuDriver::faultStatusMotorOverTempChanged, grind,
            &GrindController::processMcuFaultMotorOverTempActivated);
    connect(mcu, &McuDriver::msgMotorActuationFinished, grind, &GrindController::processMsgMotorActuationFinished);
    connect(mcu, &McuDriver::msgMotorTimedRunFinished, grind, &GrindController::processMsgMotorTimedRunFinished);
    connect(mcu->upppMcu(), &UpppCore::logMessage, m_mcuProtocolLogger.get(), &McuProtocolLogger::processLogMessage);

    // MCU and ESP board identity
    m_deviceInfoCollector->followIdentitySources();

    // AGSA stepper
    connect(m_agsaControl.get(), &AgsaControl::runningChanged, grind, &GrindController::processAgsaRunningChanged);
    connect(esp->agsaStepperMotorDriver(), &EspStepperMotorDriver::runningChanged, m_agsaControl.get(),
            &AgsaControl::processRunningChanged);
    // The long duration test listens to the stepper directly, next to AgsaControl, and so follows
    // the motor by itself. It also gets its own connection to the distance value further down.
    connect(esp->agsaStepperMotorDriver(), &EspStepperMotorDriver::runningChanged, m_agsaControl->longDurationTest(),
            &AgsaLongDurationTest::processMotorRunningChanged);
    connect(esp->agsaStepperMotorDriver(), &EspStepperMotorDriver::faultPinActiveChanged, m_notificationCenter.get(),
            &NotificationCenter::processAgsaFaultPinActiveFailure);

    // Standby: the main mode switches first, then display and lights follow.
    connect(m_standbyController.get(), &StandbyController::standbyChanged, this,
            &MainStatemachine::processStandbyChanged);
    // Emitted for a menu left open too long. The slot checks the mode again before it acts.
    connect(m_standbyController.get(), &StandbyController::settingsModeExitTimeout, this,
            &MainStatemachine::processSettingsModeExitTimeout);
    connect(m_standbyController.get(), &StandbyController::standbyChanged, m_displayController.get(),
            &DisplayController::setBrightnessDisable);
    connect(m_standbyController.get(), &StandbyController::standbyChanged, esp->spotLightDriver(),
            &SpotLightDriver::processStandbyChanged);
    connect(m_standbyController.get(), &StandbyController::standbyChanged, esp->startStopLightDriver(),
            &StartStopLightDriver::processStandbyChanged);

    // Settings
    connect(settings, &SettingsSerializer::mcuConfigChanged, esp->espMcuDriver(),
            &EspMcuDriver::processMcuConfigChanged);
    connect(settings, &SettingsSerializer::showSpotLightChanged, esp->spotLightDriver(),
            &SpotLightDriver::processShowSpotLightChanged);
    connect(settings, &SettingsSerializer::wifiModeChanged, esp->wifiDriver(), &WifiDriver::processWifiModeChanged);
    connect(settings, &SettingsSerializer::displayBrightnessChanged, m_displayController.get(),
            &DisplayController::setBrightness);
    connect(settings, &SettingsSerializer::showTempWarningChanged, esp->ntcTempDriver(),
            &NtcTempDriver::setShowTempWarning);
    connect(settings, &SettingsSerializer::tempThresCelsiusChanged, esp->ntcTempDriver(),
            &NtcTempDriver::setTempThresCelsiusX100);
    connect(settings, &SettingsSerializer::discUsageMaxHoursChanged, m_settingsStatemachine->statisticsBoard(),
            &StatisticsBoard::setDiskUsageMaxHours);
    connect(settings, &SettingsSerializer::discUsageMaxHoursChanged, m_settingsStatemachine->diskUsageTime(),
            &DiskUsageTime::setMaxDiscUsageTimeHours);
    connect(settings, &SettingsSerializer::stdbyTimeIndexChanged, m_standbyController.get(),
            &StandbyController::processStandbyTimeChanged);
    connect(settings, &SettingsSerializer::settingsModeExitTimeIndexChanged, m_standbyController.get(),
            &StandbyController::processSettingsModeExitTimeChanged);
    // Both the logout option and the role decide whether the timer should run, so either change
    // goes to the same slot. The slot reads both values from the settings and needs no argument
    // from the signal.
    connect(settings, &SettingsSerializer::userAutoLogoutEnableChanged, this,
            &MainStatemachine::startOrStopAutoLogoutTimer);
    connect(settings, &SettingsSerializer::currentLoggedInUserRoleChanged, this,
            &MainStatemachine::startOrStopAutoLogoutTimer);
    // These three start with the stored value.
    connect(settings, &SettingsSerializer::mcuProtocolLoggingEnabledChanged, m_mcuProtocolLogger.get(),
            &McuProtocolLogger::setEnabled);
    // Connecting a signal does not replay its last value, so the stored one is applied by hand
    // right after the connection. The same pattern follows for the MCU communication and the
    // permanent spot light.
    m_mcuProtocolLogger->setEnabled(settings->isMcuProtocolLoggingEnabled());
    connect(settings, &SettingsSerializer::mcuCommunicationEnabledChanged, mcu, &McuDriver::setCommunicationEnabled);
    mcu->setCommunicationEnabled(settings->isMcuCommunicationEnabled());
    connect(settings, &SettingsSerializer::spotLightPermanentEnabledChanged, esp->spotLightDriver(),
            &SpotLightDriver::setSpotLightPermanentEnabled);
    esp->spotLightDriver()->setSpotLightPermanentEnabled(settings->isSpotLightPermanentEnabled());

    // Notifications and recover actions
    connect(m_notificationCenter.get(), &NotificationCenter::recoverAction, this,
            &MainStatemachine::processRecoverAction);
    connect(m_notificationCenter.get(), &NotificationCenter::popNextRecoverActionStep, this,
            &MainStatemachine::processNextRecoverActionStep);
    // Two sources can ask for the next recovery step: the notification center and the settings
    // menu. They share one slot and one queue.
    connect(m_settingsStatemachine.get(), &SettingsStatemachine::popNextRecoverActionStep, this,
            &MainStatemachine::processNextRecoverActionStep);

    // Main mode changes
    connect(this, &MainStatemachine::zyrMainstateChanged, m_standbyController.get(),
            &StandbyController::prelongStandbyTrigger);
    // The signal carries no mode. Receivers have to ask for it, and because activateZyrMainstate()
    // emits after the transition, they already see the new one.
    connect(this, &MainStatemachine::zyrMainstateChanged, m_settingsStatemachine.get(),
            &SettingsStatemachine::processMainstateChanged);
    connect(this, &MainStatemachine::zyrMainstateChanged, m_recipeControl.get(),
            &RecipeControl::processMainStateChanged);
    // Every mode has its own motor speed.
    connect(this, &MainStatemachine::zyrMainstateChanged, m_recipeControl.get(),
            &RecipeControl::currentMotorSpeedChanged);
    connect(this, &MainStatemachine::zyrMainstateChanged, agsaScheduler, &AgsaMotionScheduler::processMainStateChanged);

    // Grinding
    connect(grind, &GrindController::grindStarted, esp->spotLightDriver(), &SpotLightDriver::startGrinding);
    connect(grind, &GrindController::grindStopped, esp->spotLightDriver(), &SpotLightDriver::stopGrinding);
    connect(grind, &GrindController::grindStarted, esp->startStopLightDriver(), &StartStopLightDriver::startGrinding);
    connect(grind, &GrindController::grindStopped, esp->startStopLightDriver(), &StartStopLightDriver::stopGrinding);
    connect(grind, &GrindController::grindRunningChanged, agsaScheduler,
            &AgsaMotionScheduler::processGrindRunningChanged);

    // The frame's own timers
    connect(&m_stateSaveTimer, &QTimer::timeout, this, &MainStatemachine::saveZyrMainState);
    // The database counter goes up by one step per timeout, so the interval of this timer fixes
    // what one step means. The same holds for the standby counter below, whose timer runs during
    // standby only.
    connect(&m_systemOnTimer, &QTimer::timeout, m_sqliteInterface.get(),
            &SqliteInterface::incrementSystemOnTimeCounterByMinute);
    connect(&m_standbyMinuteTimer, &QTimer::timeout, m_sqliteInterface.get(),
            &SqliteInterface::incrementStandbyTimeCounterByMinute);
    connect(&m_autoLogoutTimer, &QTimer::timeout, this, &MainStatemachine::processTimeoutAutoLogout);

    // Statistics queries
    connect(m_sqliteInterface.get(), &SqliteInterface::queryAborted, m_settingsStatemachine->statisticsBoard(),
            &StatisticsBoard::processQueryAbort);
    connect(m_sqliteInterface.get(), &SqliteInterface::queryFinished, m_settingsStatemachine->statisticsBoard(),
            &StatisticsBoard::processQueryFinish);

    // Disc distance
    connect(m_dddCouple.get(), &DddCouple::rawDddValueChanged, m_agsaControl.get(), &AgsaControl::processRawDddValue);
    // Slots run in the order of connection, so for one new distance AgsaControl comes first, then
    // the classic grind size, then the long duration test, and last the wake-up.
    connect(m_dddCouple.get(), &DddCouple::dddValueChanged, m_agsaControl.get(), &AgsaControl::processDddValue);
    connect(m_dddCouple.get(), &DddCouple::dddValueChanged, m_recipeControl.get(),
            [this] { m_recipeControl->setClassicModeGrindingSize(m_dddCouple->dddValue()); });
    // The classic grind size follows the measured distance from the start.
    m_recipeControl->setClassicModeGrindingSize(m_dddCouple->dddValue());
    connect(m_dddCouple.get(), &DddCouple::failedChanged, m_agsaControl.get(), &AgsaControl::processDddFailed);
    connect(m_dddCouple.get(), &DddCouple::dddValueChanged, m_agsaControl->longDurationTest(),
            &AgsaLongDurationTest::processDddValue);
    // A changed distance between the discs wakes the device in the same way as the button does.
    connect(m_dddCouple.get(), &DddCouple::dddValueChanged, m_standbyController.get(), &StandbyController::wakeUp);
    connect(m_dddCouple.get(), &DddCouple::dddCalibrated, this, &MainStatemachine::processDddCalibrated);
    connect(m_dddFineDriver.get(), &SystemIo::DddDriver::failedChanged, m_notificationCenter.get(),
            &NotificationCenter::processDddFineFailure);
    // A signal is connected to a signal here: a failure reported by one sensor is passed on as the
    // couple's own failedChanged and so reaches AgsaControl through the connection above.
    connect(m_dddFineDriver.get(), &SystemIo::DddDriver::failedChanged, m_dddCouple.get(), &DddCouple::failedChanged);
    // Either sensor can trigger a new calculation of the couple's value. Raw and filtered angles
    // take separate paths, and AgsaControl receives both results through separate slots.
    connect(m_dddFineDriver.get(), &SystemIo::DddDriver::rawAngleChanged, m_dddCouple.get(),
            &DddCouple::scaleRawToDddValue);
    connect(m_dddFineDriver.get(), &SystemIo::DddDriver::filterAngleChanged, m_dddCouple.get(),
            &DddCouple::scaleToDddValue);
    connect(m_dddCoarseDriver.get(), &SystemIo::DddDriver::failedChanged, m_notificationCenter.get(),
            &NotificationCenter::processDddCourseFailure);
    connect(m_dddCoarseDriver.get(), &SystemIo::DddDriver::failedChanged, m_dddCouple.get(), &DddCouple::failedChanged);
    connect(m_dddCoarseDriver.get(), &SystemIo::DddDriver::rawAngleChanged, m_dddCouple.get(),
            &DddCouple::scaleRawToDddValue);
    connect(m_dddCoarseDriver.get(), &SystemIo::DddDriver::filterAngleChanged, m_dddCouple.get(),
            &DddCouple::scaleToDddValue);
}

void MainStatemachine::configureTimers()
{
    // Single shot, and started again by each change: a series of quick changes keeps pushing the
    // save back and ends in one write instead of one per change, which spares the storage.
    m_stateSaveTimer.setSingleShot(true);
    m_stateSaveTimer.setInterval(m_intervals.stateSaveMs);
    m_systemOnTimer.setSingleShot(false);
    m_systemOnTimer.setInterval(m_intervals.systemOnMs);
    // The operating time counts from start-up, so this timer is started at once. The standby timer
    // is only configured here and starts when standby begins, and the logout timer starts when a
    // role requires it.
    m_systemOnTimer.start();
    m_standbyMinuteTimer.setSingleShot(false);
    m_standbyMinuteTimer.setInterval(m_intervals.standbyMinuteMs);
    m_autoLogoutTimer.setSingleShot(true);
    m_autoLogoutTimer.setInterval(m_intervals.autoLogoutMs);
}

// Replaces all intervals at once. The four timers take over their new length here, while the delay
// of lateInit() and the time limit of the splash script are read when they are used, so a new
// late-init delay must be set before lateInit() is called.
void MainStatemachine::setIntervals(const Intervals& intervals)
{
    m_intervals = intervals;
    // setInterval restarts a running timer with the new length.
    m_stateSaveTimer.setInterval(intervals.stateSaveMs);
    m_systemOnTimer.setInterval(intervals.systemOnMs);
    m_standbyMinuteTimer.setInterval(intervals.standbyMinuteMs);
    m_autoLogoutTimer.setInterval(intervals.autoLogoutMs);
}

// Replaces the time source that runFirstBootChecks() compares with its limit. The function must
// return seconds since the epoch and must not be empty, because calling an empty std::function
// throws.
void MainStatemachine::setClock(std::function<qint64()> secondsSinceEpoch)
{
    m_clock = std::move(secondsSinceEpoch);
}

// Silences everything that could still call into components on their way out: first the timers,
// then the signals of the update controller, then the failure reports. It is used by the
// destructor and by a failed constructor. A delayed save that is still pending is not carried out.
void MainStatemachine::destroyComponents()
{
    m_systemOnTimer.stop();
    m_standbyMinuteTimer.stop();
    m_stateSaveTimer.stop();
    m_autoLogoutTimer.stop();

    // An update controller going down must not switch modes any more. Its stop signal would reload
    // the state file and use the recipe control, which may already be gone by then.
    if (m_swUpdateController.get()) {
        disconnect(m_swUpdateController.get(), &SwUpdateController::swUpdateStarted, this,
                   &MainStatemachine::processSwUpdateStart);
        disconnect(m_swUpdateController.get(), &SwUpdateController::swUpdateStopped, this,
                   &MainStatemachine::processSwUpdateStop);
    }
    disconnect(&m_stateSaveTimer, &QTimer::timeout, this, &MainStatemachine::saveZyrMainState);

    // Drivers going down report their links as lost: that is no failure to show or to
    // record in the audit log.
    if (m_notificationCenter.get()) {
        // After a failed start some of these may not exist, so the drivers below the ESP driver
        // are fetched only when it does, and null entries are passed over in the loop. AgsaControl
        // and the two distance sensors belong to the list because they report failures of their
        // own.
        const QList<QObject*> failureSources = {
            m_espDriver.get(),
            m_espDriver.get() ? m_espDriver->espMcuDriver()->mcuDriver() : nullptr,
            m_espDriver.get() ? m_espDriver->pduDcHallMotorDriver() : nullptr,
            m_espDriver.get() ? m_espDriver->agsaStepperMotorDriver() : nullptr,
            m_agsaControl.get(),
            m_dddFineDriver.get(),
            m_dddCoarseDriver.get(),
        };
        for (QObject* source : failureSources)
            if (source)
                QObject::disconnect(source, nullptr, m_notificationCenter.get(), nullptr);
    }

    // The components go with the members, in the order of their declaration.
}

// ---------------------------------------------------------------------------------------
// Main mode and last-state file

MainStatemachine::ZyrMainstates MainStatemachine::zyrMainstate() const
{
    return m_stateMachine.currentState();
}

// The single way to change the main mode. A transition missing from the table returns false and
// leaves everything as it was: no signal, no save and no stopped grind. On success the receivers
// run inside the emit, before the save timer starts and before the grind is stopped.
bool MainStatemachine::activateZyrMainstate(ZyrMainstates target)
{
    qCInfo(lcApp) << "MainStatemachine::activateZyrMainstate() to" << target;
    if (!m_stateMachine.stateTransition(target))
        return false;
    emit zyrMainstateChanged();
    // Started for every mode, but saveZyrMainState() looks at the mode again when the timer fires
    // and writes grinding modes only. Entering settings or standby thus leaves the stored grinding
    // mode untouched.
    m_stateSaveTimer.start();
    // A mode change ends a running grind, because the new mode has its own recipe and motor speed.
    if (m_grindController.get())
        m_grindController->stopGrind(true);
    return true;
}

void MainStatemachine::processSwUpdateStart()
{
    // The transition table lists update mode as a target of every mode, so an update may begin
    // anywhere, standby included.
    activateZyrMainstate(ZYR_SWUPDATE);
}

// Returns to the stored grinding mode. The first call ends the start-up check, since the program
// starts in update mode, and it alone runs the first-boot checks. They come after the mode is
// restored: a recovery they lead to may open settings mode, and restoring the mode afterwards
// would close it again.
void MainStatemachine::processSwUpdateStop()
{
    loadAndActivateFileState();
    if (m_firstStop) {
        m_firstStop = false;
        runFirstBootChecks();
    }
}

// Keeps four things in step with standby: the main mode, the settings menu, the button connection
// and the minute counter. Standby itself is not stored, so waking up takes the mode from the file.
// The device therefore wakes in a grinding mode, even if standby began in the settings menu.
void MainStatemachine::processStandbyChanged(bool bStandbyActive)
{
    if (bStandbyActive) {
        activateZyrMainstate(ZYR_STANDBY);
        m_settingsStatemachine->setSettingsState(SettingsStatemachine::SETTING_MAIN, false);
        // The button still wakes the system, but starts no grind.
        disconnectStartStopButton();
        m_standbyMinuteTimer.start();
    } else {
        // The mode and the recipe selection are restored before the button is connected again, so
        // a press cannot start a grind in standby mode. If the press that ends standby is still
        // being delivered, Qt does not pass it to a connection made meanwhile, so waking up does
        // not also start the motor.
        loadAndActivateFileState();
        connectStartStopButton();
        // An interval that has begun but not run out is dropped and not counted as a standby
        // minute.
        m_standbyMinuteTimer.stop();
    }
}

void MainStatemachine::connectStartStopButton()
{
    // Called at start-up and again whenever standby ends. The unique connection keeps a second
    // call from adding a duplicate, which would deliver one press to the grind controller twice.
    connect(m_espDriver->startStopButtonDriver(), &StartStopButtonDriver::buttonStateChanged, m_grindController.get(),
            &GrindController::processStartStopButton, Qt::UniqueConnection);
}

void MainStatemachine::disconnectStartStopButton()
{
    // Names both ends and the slot, so just this one connection is removed. Disconnecting the
    // whole signal would also take away the wake-up by button.
    disconnect(m_espDriver->startStopButtonDriver(), &StartStopButtonDriver::buttonStateChanged,
               m_grindController.get(), &GrindController::processStartStopButton);
}

void MainStatemachine::processSettingsModeExitTimeout()
{
    // The user may have left the menu, or an update may have started, before the timeout arrives.
    // Reloading the state file then would throw the device out of a mode that has nothing to do
    // with the timeout.
    if (zyrMainstate() != ZYR_SETTINGS_MODE)
        return;
    qCInfo(lcApp) << "MainStatemachine::processSettingsModeExitTimeout()";
    loadAndActivateFileState();
}

void MainStatemachine::processTimeRecipeIndexChanged()
{
    // Copies the selection out of the recipe control so that the delayed save has it at hand. The
    // two slots below do the same for the library recipe and its grammage.
    rememberIndex(m_timeRecipeIndex, m_recipeControl->currentTimeRecipeIndex());
}

void MainStatemachine::processLibraryRecipeIndexChanged()
{
    rememberIndex(m_libraryRecipeIndex, m_recipeControl->currentLibraryRecipeIndex());
}

void MainStatemachine::processLibraryGrammageIndexChanged()
{
    rememberIndex(m_libraryGrammageIndex, m_recipeControl->currentLibraryGrammageIndex());
}

// A new selection goes into the last-state file with the next delayed save.
void MainStatemachine::rememberIndex(int& cached, int index)
{
    // Besides skipping needless saves, this swallows the echo when loadAndActivateFileState() sets
    // an index it has already put into the member.
    if (index == cached)
        return;
    cached = index;
    m_stateSaveTimer.start();
}

// Reads the stored mode and selections, checks them, switches the mode and passes the selections
// to the recipe control. Whatever is wrong with the file, it ends with a usable grinding mode. The
// return value is the mode that was asked for; whether the transition was accepted is not
// reported.
int MainStatemachine::loadAndActivateFileState()
{
    // The first entries are the defaults. They stay in force when no usable file is found, so
    // selections from before the call do not survive.
    m_timeRecipeIndex = 0;
    m_libraryRecipeIndex = 0;
    m_libraryGrammageIndex = 0;

    int mode = ZYR_CLASSIC_MODE;
    QJsonObject obj;
    const QFileInfo stateFile(lastStateFilePath());
    if (stateFile.exists() && !stateFile.isFile()) {
        // A folder (or device) in its place is nothing we may delete: say so once, run on defaults.
        if (!m_irregularStateFileReported)
            qCCritical(lcApp) << "loadAndActivateFileState(): state file is no regular file, left alone:"
                              << lastStateFilePath();
        m_irregularStateFileReported = true;
    } else if (JsonHelper::readJsonFile(lastStateFilePath(), obj)) {
        // The values are taken as they stand in the file. The mode is checked right below, while
        // the indices can be limited only later, against the recipe lists.
        mode = JsonHelper::read(obj, QLatin1String(KeyState), 0);
        m_timeRecipeIndex = JsonHelper::read(obj, QLatin1String(KeyTimeRecipe), 0);
        m_libraryRecipeIndex = JsonHelper::read(obj, QLatin1String(KeyLibraryRecipe), 0);
        m_libraryGrammageIndex = JsonHelper::read(obj, QLatin1String(KeyLibraryGrammage), 0);
        // The program writes grinding modes only; anything else would lock the UI in
        // update, standby or error mode.
        if (!isGrindingMode(mode)) {
            qCWarning(lcApp) << "loadAndActivateFileState(): state" << mode
                             << "is no grinding mode, classic mode restored";
            mode = ZYR_CLASSIC_MODE;
        }
    } else {
        // A file that cannot be read is taken away so that the next save starts afresh, and the
        // device continues in classic mode. LockableFile is used here as it is for writing.
        LockableFile::remove(lastStateFilePath());
        qCWarning(lcApp) << "loadAndActivateFileState(): broken state file removed!";
        mode = ZYR_CLASSIC_MODE;
    }

    // The cast is sound because mode holds one of the three grinding modes on every path that
    // leads here. The mode switches before the selections are applied, so receivers of the change
    // signal run while the recipe control still has its earlier selection.
    activateZyrMainstate(static_cast<ZyrMainstates>(mode));

    // Indices point into the recipes that exist now.
    m_timeRecipeIndex = clampIndex(m_timeRecipeIndex, m_recipeControl->timeRecipeList().size());
    // Recipes may have been deleted since the file was written. A stored index of 6 with four
    // recipes left becomes 3, the last one; with no recipes it becomes 0.
    m_libraryRecipeIndex = clampIndex(m_libraryRecipeIndex, m_recipeControl->libraryRecipeList().size());
    // Local copies are needed because the setters below can emit change signals that end in
    // rememberIndex() and overwrite the members. Selecting a library recipe, for example, may
    // change the current grammage before the stored one is applied.
    const int timeIndex = m_timeRecipeIndex;
    const int libraryIndex = m_libraryRecipeIndex;
    int grammageIndex = m_libraryGrammageIndex;
    m_recipeControl->setCurrentTimeRecipeIndex(timeIndex);
    m_recipeControl->setCurrentLibraryRecipeIndex(libraryIndex);
    // The number of grammages belongs to the library recipe selected one line above, so this limit
    // cannot be worked out earlier. A stored index of 3 for a recipe with two grammages becomes 1.
    // The member is set before the setter runs, so the resulting change signal finds nothing new
    // to remember.
    grammageIndex = clampIndex(grammageIndex, m_recipeControl->currentLibraryGrammageCount());
    m_libraryGrammageIndex = grammageIndex;
    m_recipeControl->setCurrentLibraryGrammageIndex(grammageIndex);

    // Loading never writes the file.
    m_stateSaveTimer.stop();
    return mode;
}

// Runs when the save timer fires, not at the moment of the change, and so stores the mode and
// selections as they are by then. Outside the grinding modes it does nothing, and the file keeps
// the mode to which standby, settings and updates return.
void MainStatemachine::saveZyrMainState()
{
    if (!isGrindingMode(zyrMainstate()))
        return;

    // On failure the notification is raised and no sync is started, since there is nothing new to
    // bring to the storage. No retry is scheduled here.
    if (!writeLastStateFile(zyrMainstate())) {
        m_stateFileWriteFailed.activate();
        return;
    }

    // The write alone may leave the data in the system's cache, where a power cut would lose it.
    // The sync command forces it out, in a separate process because it can take long on a busy
    // storage. Only a failure to start it is logged.
    Runel::PlatformRunner::runAsync(this, QStringLiteral("sync"), {}, SyncTimeoutMs,
                                    [](const Runel::PlatformRunner::Result& result) {
                                        if (!result.started)
                                            qCWarning(lcApp) << "saveZyrMainState(): Failed to sync";
                                    });

    // The notification goes as soon as the file is written; it does not wait for the outcome of
    // the sync.
    m_stateFileWriteFailed.deactivate();
}

// Mode and selections under the file's lock; false when the lock or the write failed.
bool MainStatemachine::writeLastStateFile(ZyrMainstates mode)
{
    // The mode is a parameter, not read from the state machine, so resetZyrMainstate() can store
    // classic mode while another mode is active. The selections come from the cached members.
    QJsonObject obj;
    obj.insert(QLatin1String(KeyState), static_cast<int>(mode));
    obj.insert(QLatin1String(KeyTimeRecipe), m_timeRecipeIndex);
    obj.insert(QLatin1String(KeyLibraryRecipe), m_libraryRecipeIndex);
    obj.insert(QLatin1String(KeyLibraryGrammage), m_libraryGrammageIndex);

    LockableFile file(lastStateFilePath());
    // GUI thread: a held lock fails the save at once; the notification tells, the next save
    // (the next mode or selection change) tries again.
    file.setLockWait(0);
    // The short circuit matters: without the lock the file is not touched. The result is kept in a
    // variable so that the lock can be released before returning, whether or not the write
    // succeeded.
    const bool written = file.lock() && JsonHelper::writeJsonFile(lastStateFilePath(), obj);
    file.unlock();
    return written;
}

// Part of the factory reset. It stores classic mode without switching the running mode, and unlike
// saveZyrMainState() it writes whatever mode is active and raises no notification when the write
// fails. The stored mode takes effect at the next load.
void MainStatemachine::resetZyrMainstate()
{
    m_timeRecipeIndex = 0;
    m_libraryRecipeIndex = 0;
    if (!writeLastStateFile(ZYR_CLASSIC_MODE))
        return;

    Runel::PlatformRunner::runAsync(this, QStringLiteral("sync"), {}, SyncTimeoutMs,
                                    [](const Runel::PlatformRunner::Result& result) {
                                        if (!result.started)
                                            qCCritical(lcApp) << "Failed to fsync";
                                    });
}

// ---------------------------------------------------------------------------------------
// Supervision and system actions

void MainStatemachine::setSerialPort(const QString& port)
{
    qCDebug(lcApp) << "MainStatemachine::setSerialPort()" << port;
    m_espDriver->protocolStack()->openPort(port);
}

// Stretches the timeouts of the links for a host under heavy load, where answers come late
// although nothing is broken. The link, the MCU driver, uploads, grinding and the start-up check
// have to be changed together: one short limit left among them would still report a failure.
void MainStatemachine::useLoadProofLinks()
{
    EspProtocolStack* stack = m_espDriver->protocolStack();
    stack->setRepeatDelay(EspProtocolStack::LoadProofRepeatDelayMs);
    stack->setAliveTimeout(EspProtocolStack::LoadProofAliveTimeoutMs);
    m_espDriver->espMcuDriver()->mcuDriver()->useLoadProofTiming();
    // An upload through the tunnel outlasts a stalled line as well.
    static_cast<HttpServerDriver*>(m_espDriver->httpServerDriver())
        ->setUploadTimeoutMs(EspProtocolStack::LoadProofAliveTimeoutMs);
    // Reads the intervals, changes some and writes them back, so the others keep their values. The
    // chained assignment below gives all three limits the same 20 seconds.
    GrindController::Intervals grind = m_grindController->intervals();
    grind.stateTimeoutMs = grind.inconsistentRunMs = grind.timedRunMarginMs = 20000;
    m_grindController->setIntervals(grind);
    // The start-up check waits as long for the links to come up.
    SwUpdateController::Intervals swUpdate = m_swUpdateController->intervals();
    // Turns a waiting time into a number of polls, rounded down by the integer division. With a
    // timeout of 30000 ms and a poll every 500 ms, for instance, this would be 60 polls. The poll
    // interval must not be zero.
    swUpdate.interfacePolls = EspProtocolStack::LoadProofAliveTimeoutMs / swUpdate.interfacePollMs;
    m_swUpdateController->setIntervals(swUpdate);
}

void MainStatemachine::setMcuDebugLevel(int level)
{
    qCDebug(lcApp) << "MainStatemachine::setMcuDebugLevel()" << level;
    m_espDriver->espMcuDriver()->mcuDriver()->upppMcu()->setDebugLevel(level);
}

// Reports the state of the distance sensors once, some time after start-up. A failure found before
// prepareConnections() had run was signalled to nobody, and without this it would stay unnoticed
// until the state changes again.
void MainStatemachine::lateInit()
{
    // With this object as context, Qt drops the pending call if the object is destroyed first, so
    // the captured pointer is not used after its end.
    QTimer::singleShot(m_intervals.lateInitMs, this, [this] {
        qCInfo(lcApp) << "MainStatemachine::lateInit()";
        m_notificationCenter->processDddFineFailure(m_dddFineDriver->isFailed());
        m_notificationCenter->processDddCourseFailure(m_dddCoarseDriver->isFailed());
        // Emits the couple's signal from outside to make its receivers, AgsaControl among them,
        // take over the present state even though nothing has changed.
        emit m_dddCouple->failedChanged(m_dddCouple->isDddFailed());
    });
}

// Starting a running timer begins its countdown again, so activity postpones the logout. An idle
// timer is left alone: it stands still when the role needs no logout, and input must not set it
// going.
void MainStatemachine::processUserInput()
{
    if (m_autoLogoutTimer.isActive())
        m_autoLogoutTimer.start();
}

// Decides afresh from the role, the option and the setup page whether the logout timer should run.
// A technician is logged out after the interval in any case, a store owner only if the option is
// set, and other roles not at all. While the system setup is open, nobody is.
void MainStatemachine::startOrStopAutoLogoutTimer()
{
    bool shouldRun = false;
    if (!m_systemSetupOpen) {
        switch (m_settingsSerializer->currentLoggedInUserRole()) {
        case ZyrGlobals::StoreOwner:
            shouldRun = m_settingsSerializer->isUserAutoLogoutEnabled();
            break;
        case ZyrGlobals::Technician:
            shouldRun = true;
            break;
        default:
            shouldRun = false;
            break;
        }
    }
    // A timer that already runs is not restarted, so changing a setting does not lengthen the
    // session; that is left to processUserInput().
    if (!shouldRun)
        m_autoLogoutTimer.stop();
    else if (!m_autoLogoutTimer.isActive())
        m_autoLogoutTimer.start();
}

void MainStatemachine::processTimeoutAutoLogout()
{
    qCInfo(lcApp) << "MainStatemachine: automatic logout";
    m_settingsStatemachine->logout();
}

// While the setup page is open, notifications, the settings timeout and the automatic logout are
// held back so that they do not interrupt it. The flag is stored first because
// startOrStopAutoLogoutTimer() reads it. Repeating the current value has no effect and sends no
// signal.
void MainStatemachine::setSystemSetupOpen(bool open)
{
    if (open == m_systemSetupOpen)
        return;
    m_systemSetupOpen = open;
    m_notificationCenter->setSuppressNotifications(open);
    m_standbyController->setSuppressSettingsModeExitTimer(open);
    startOrStopAutoLogoutTimer();
    emit systemSetupOpenChanged();
}

void MainStatemachine::processRecoverAction(ZyrSqliteTypes::SqliteNotificationType nNotificationId)
{
    // The second value of the pair is the step, and each recovery begins with step 0. The entry is
    // queued even if it could run at once, because earlier recoveries come first and an active
    // notification holds the queue.
    m_recoverActionQueue.append(qMakePair(nNotificationId, 0));
    processNextRecoverActionStep();
}

void MainStatemachine::processNextRecoverActionStep()
{
    // A step that changes the mode returns the settings menu to its main page, which asks
    // for the next step from inside this one: that one waits for this loop.
    if (m_recoverStepRunning)
        return;
    // Resets the flag on every way out of the method, an exception included. If it stayed set, no
    // further recovery would ever run.
    const QScopedValueRollback<bool> running(m_recoverStepRunning, true);
    // Both conditions are tested again after every step, because a step may raise a notification
    // or append a follow-up to the queue. An active notification stops the loop; the remaining
    // entries wait for the next request.
    while (!m_notificationCenter->isAnyActive() && !m_recoverActionQueue.isEmpty()) {
        // Removed before it runs, so a step that queues its successor does not find itself still
        // at the front.
        const QPair<ZyrSqliteTypes::SqliteNotificationType, int> step = m_recoverActionQueue.takeFirst();
        if (!runRecoverStep(step.first, step.second))
            break;
    }
}

// Returns whether the next queued step may run at once.
bool MainStatemachine::runRecoverStep(ZyrSqliteTypes::SqliteNotificationType type, int step)
{
    // Device commands and saving finish within the call and return true. A step that opens a
    // settings page returns false, because the user has to deal with the page before the next step
    // may replace it.
    switch (type) {
    case ZyrSqliteTypes::SqliteNotificationType_ESP_INTERFACE_FAILED:
        // The notification goes when the link is alive again, not when the command is sent.
        m_espDriver->swUpdateDriver()->sendCmd(ZyrProtocol::Payload::SwUpdateCmd::Restart);
        return true;
    case ZyrSqliteTypes::SqliteNotificationType_MCU_INTERFACE_FAILED:
        m_espDriver->espMcuDriver()->mcuDriver()->resetMcu();
        return true;
    case ZyrSqliteTypes::SqliteNotificationType_SYSTEM_TIME_LOST:
        // Setting the clock takes two steps. Step 0 opens the date page and queues step 1; leaving
        // the page asks for the next step, and step 1 then opens the time page and queues nothing
        // more. Step 1 goes to the end of the queue, so recoveries already waiting run in between.
        if (step == 0 || step == 1) {
            // The mode has to change first: the change returns the menu to its main page and would
            // discard a page chosen before it.
            activateZyrMainstate(ZYR_SETTINGS_MODE);
            // The clock must be set whoever stands at the grinder.
            m_settingsStatemachine->setSettingsState(SettingsStatemachine::SETTING_SYSTEM, false);
            m_settingsStatemachine->setSettingsState(step == 0 ? SettingsStatemachine::SETTING_SYSTEM_DATE
                                                               : SettingsStatemachine::SETTING_SYSTEM_TIME,
                                                     false, SettingsStatemachine::RightsCheck::Waived);
            if (step == 0)
                m_recoverActionQueue.append(qMakePair(type, 1));
        }
        return false;
    case ZyrSqliteTypes::SqliteNotificationType_SAVE_SETTINGS_FAILED:
        // The store removes its notification when the save succeeds; a failing save keeps
        // it listed.
        m_settingsSerializer->saveSettings();
        return true;
    // Types without an automatic recovery are simply used up, so they do not block the entries
    // behind them.
    default:
        return true;
    }
}

void MainStatemachine::runFirstBootChecks()
{
    // The limit of 2592000 seconds is 30 days of 86400 seconds. A clock that restarted at the
    // epoch and reads 120 seconds is therefore reported, a date of today is not. Before the
    // initial setup is done the check stays quiet.
    if (m_clock() < ClockLostBeforeSecs && m_settingsSerializer->isInitialSetupDone())
        m_notificationCenter->raiseNotification(ZyrSqliteTypes::SqliteNotificationType_SYSTEM_TIME_LOST);
    if (m_settingsStatemachine->diskUsageTime()->isWarningActive())
        m_notificationCenter->raiseNotification(ZyrSqliteTypes::SqliteNotificationType_CHANGE_DISCS_INFO);
}

// Resets settings, recipes and the last-state file, removes the custom splash screen and records
// the event. The result covers settings and recipes only; a failed state file or splash script
// does not show in it.
bool MainStatemachine::doFactoryReset()
{
    const bool settingsReset = m_settingsSerializer->factoryReset();
    // Both results are stored before they are combined. Calling the second reset inside the &&
    // would skip it whenever the first one failed.
    const bool recipesReset = m_recipeControl->factoryReset();
    resetZyrMainstate();
    QFile::remove(rootPath() + QStringLiteral("/config/custom-splash-screen"));
    // Restarts the splash service now that the custom image is removed. It runs in the background
    // with a time limit, and its result is ignored on purpose by the empty callback.
    Runel::PlatformRunner::runAsync(this, QStringLiteral("/etc/init.d/S01splashscreen"), { QStringLiteral("restart") },
                                    m_intervals.splashScriptTimeoutMs, [](const Runel::PlatformRunner::Result&) {});
    m_sqliteInterface->addEvent(int(ZyrSqliteTypes::SqliteEventType_FACTORY_RESET), QString());
    return settingsReset && recipesReset;
}

// Appends the serial number in lower case so that devices in one network can be told apart: AB12
// gives the ending "-ab12". Without a serial number the bare name is returned, with no trailing
// hyphen.
QString MainStatemachine::hostName() const
{
    const QString serialNo = m_deviceInfoCollector->zyrUiSerialNo();
    if (serialNo.isEmpty())
        return QStringLiteral("qo-sivra");
    return QStringLiteral("qo-sivra-") + serialNo.toLower();
}

void MainStatemachine::processEspAliveChanged(bool bAlive)
{
    // A lost link needs no action here; the notification center has its own connection to the
    // signal.
    if (!bAlive)
        return;
    // Sent once at every link-up, so the board learns the names again after a reconnection.
    auto hostInfo = std::make_unique<ZyrProtocol::Payload::HostInfo>();
    hostInfo->hostName().setValue(hostName().toUtf8());
    hostInfo->serialNo().setValue(m_deviceInfoCollector->zyrUiSerialNo().toUtf8());
    hostInfo->firmwareVersionNo().setValue(m_deviceInfoCollector->packageSwVersion().toUtf8());
    EspProtocolStack* stack = m_espDriver->protocolStack();
    // Ownership of the message goes to the protocol stack, so hostInfo is empty after this line.
    // The driver id addresses a broadcast, not one particular driver on the board.
    stack->queueMessageFrame(ZyrProtocol::DriverId::Broadcast, stack->incMsgCounter(), 0, std::move(hostInfo));
}

// Takes the new angles from the drivers into the settings and saves them at once, so a calibration
// survives a restart. prepareComponents() gives them back to the drivers at the next start.
void MainStatemachine::processDddCalibrated()
{
    qCDebug(lcApp) << "MainStatemachine::processDddCalibrated()";
    const int coarse = m_dddCoarseDriver->calibrationAngle10thDeg();
    const int fine = m_dddFineDriver->calibrationAngle10thDeg();
    m_settingsSerializer->setDdd1CalibrationAngle10thDeg(coarse);
    m_settingsSerializer->setDdd2CalibrationAngle10thDeg(fine);
    m_settingsSerializer->saveSettings();
    m_sqliteInterface->addEvent(int(ZyrSqliteTypes::SqliteEventType_DDD_CALIBRATE),
                                QStringLiteral("1:%1/2:%2").arg(fine).arg(coarse));
}

void MainStatemachine::processTestStepReceived(UpppMcu::tTestStep nTestStep)
{
    Q_UNUSED(nTestStep)
    // The test client repeats the step until the switch happens: act once per run, and
    // never in the middle of a grind or an update.
    if (m_ktestSwitchStarted)
        return;
    // A refusal does not set the flag, so a later repetition of the step is accepted once the
    // grind or the update is over. The same holds when the script could not be started.
    if (m_grindController->isGrindRunning() || !m_swUpdateController->isIdle()) {
        qCWarning(lcApp)
            << "MainStatemachine::processTestStepReceived() switch refused while a grind or an update runs";
        return;
    }
    qCInfo(lcApp) << "MainStatemachine::processTestStepReceived() switch K-test app";
    // Detached, not through runAsync, which kills what runs at our exit: the script ends us.
    if (Runel::PlatformRunner::startDetached(QStringLiteral("/usr/local/bin/switchKtestApp.sh"), {}))
        m_ktestSwitchStarted = true;
    else
        qCCritical(lcApp) << "MainStatemachine::processTestStepReceived() error while starting detached process";
}
