/*
 * Runs the test station: commands from the test client arrive as McuDriver signals, select the
 * view through the test state, drive lamp, sensors or AGSA motor, and are answered through the
 * same driver. Motor and long-duration test report their progress by signals, and the handlers
 * read the shared test state to decide whether such a report belongs to the current test. That is
 * why the state is changed before a motion starts and left before a test is stopped. Two timers
 * measure the production test, and the calibration angles are kept in a JSON settings file.
 */
#include "KTestMainStatemachine.h"

#include "AdcDmaDemuxer.h"
#include "AgsaControl.h"
#include "AgsaLongDurationTest.h"
#include "CpuMp157Driver.h"
#include "DddCouple.h"
#include "DddDriver.h"
#include "DddSensorSetup.h"
#include "DeviceInfoCollector.h"
#include "DisplayController.h"
#include "EspDcHallMotorDriver.h"
#include "EspDriver.h"
#include "EspMcuDriver.h"
#include "EspProtocolStack.h"
#include "EspStepperMotorDriver.h"
#include "FingerprintedFile.h"
#include "JsonHelper.h"
#include "KTestLog.h"
#include "McuDriver.h"
#include "NtcTempDriver.h"
#include "RootPath.h"
#include "SpotLightDriver.h"
#include "StartStopLightDriver.h"
#include "WifiDriver.h"
#include "StoreChanged.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQmlContext>
#include <QQmlEngine>

#include <cstdlib>

namespace KTest {

namespace {

const char* const SettingsFile = "/config/ZyrSettings.json";
const char* const KeyCoarseCalibration = "ddd1CalibrationAngleDeg";
const char* const KeyFineCalibration = "ddd2CalibrationAngleDeg";

const char* const IdleText = "QAL-ZYR-K01\nK-Test Software.\nWarte auf Testkommando!";

// Test steps the link layer forwards here.
enum TestStep {
    // The numbers have to match those the link delivers, since processTestStepReceived compares
    // them as plain integers. A number without an enumerator here ends in its default branch.
    StepTestImage = 2,
    StepTouchTest = 3,
    StepDeviceInfo = 4,
    StepSpotLightOn = 6,
    StepSpotLightOff = 7,
    StepTimeout = 8,
    StepDddValue = 9,
    StepDddCalibration = 10,
    StepRightBounce = 13,
    StepLeftBounce = 14,
    StepAgsaTest = 15,
};

} // namespace

MainStatemachine::MainStatemachine(QQmlEngine* engine, QObject* parent)
    : QObject(parent)
    , m_userDialog(QStringLiteral("Test Text!"))
    , m_positiveConfirmationText(QStringLiteral("Ja"))
    , m_negativeConfirmationText(QStringLiteral("Nein"))
    , m_infoText(QString::fromUtf8(IdleText))
{
    // The progress timer repeats for the whole production test, while the limit timer below fires
    // once to end it.
    m_progressTimer.setSingleShot(false);
    // Never early, so that the progress cannot pass 100 % before the limit ends the test.
    m_progressTimer.setTimerType(Qt::PreciseTimer);
    m_limitTimer.setSingleShot(true);
    // Gives both timers their default intervals before anything can start them; agsaTestProgress()
    // divides by the limit timer's interval.
    setIntervals(Intervals());
    try {
        // The order matters: the objects must exist before they are given to QML or set up, and
        // the signals are connected after the set-up, so reports made during it do not reach the
        // handlers here.
        createComponents();
        prepareContextProperties(engine);
        prepareComponents();
        prepareConnections();
    } catch (...) {
        // A destructor does not run for an object whose constructor throws, so the disconnecting
        // has to be done here before the members are released.
        destroyComponents();
        throw;
    }
    connect(&m_progressTimer, &QTimer::timeout, this, &MainStatemachine::processAgsaTestProgress);
    connect(&m_limitTimer, &QTimer::timeout, this, &MainStatemachine::processStopAgsaTest);

    // Comes after the set-up because the angles are written straight into the two sensor drivers.
    readConfigData();
    agsaLongDurationTest()->setLoggingEnabled(false);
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

McuDriver* MainStatemachine::mcuDriver() const
{
    // Needs m_espDriver to exist, so it must not be called before createComponents() has created
    // it; destroyComponents() checks the pointer for the same reason.
    return m_espDriver->espMcuDriver()->mcuDriver();
}

AgsaLongDurationTest* MainStatemachine::agsaLongDurationTest() const
{
    return m_agsaControl->longDurationTest();
}

void MainStatemachine::setSerialPort(const QString& port)
{
    qCDebug(lcKTest) << "MainStatemachine::setSerialPort()" << port;
    m_espDriver->protocolStack()->openPort(port);
}

void MainStatemachine::setIntervals(const Intervals& intervals)
{
    // The elapsed time and the percentage are both computed from these intervals, so they should
    // be changed only while no production test runs.
    m_progressTimer.setInterval(intervals.progressMs);
    m_limitTimer.setInterval(intervals.productionTestLimitMs);
}

void MainStatemachine::createComponents()
{
    // The components get no QObject parent: the unique_ptr members are their sole owners, and a
    // parent would delete them a second time.
    m_espDriver = std::make_unique<EspDriver>();
    m_dddCouple = std::make_unique<DddCouple>(nullptr);
    m_deviceInfoCollector = std::make_unique<DeviceInfoCollector>(nullptr);
    m_displayController = std::make_unique<DisplayController>(nullptr);
    m_agsaControl = std::make_unique<AgsaControl>(nullptr);
    m_dddFineDriver = std::make_unique<SystemIo::DddDriver>(nullptr);
    m_dddCoarseDriver = std::make_unique<SystemIo::DddDriver>(nullptr);
    m_adcDmaDemuxer = std::make_unique<SystemIo::AdcDmaDemuxer>(nullptr);
    m_cpuMp157Driver = std::make_unique<SystemIo::CpuMp157Driver>(nullptr);
}

void MainStatemachine::prepareContextProperties(QQmlEngine* engine)
{
    // Without an engine the state machine still works; only the QML names are left out.
    if (!engine)
        return;
    QQmlContext* context = engine->rootContext();
    // The context stores plain pointers and takes no ownership, so QML must not use these names
    // after the state machine is gone.
    context->setContextProperty(QStringLiteral("mainStatemachine"), this);
    context->setContextProperty(QStringLiteral("dddCouple"), m_dddCouple.get());
    // The number in the QML name follows the settings keys: 1 is the coarse sensor and 2 the fine
    // one.
    context->setContextProperty(QStringLiteral("ddd1Driver"), m_dddCoarseDriver.get());
    context->setContextProperty(QStringLiteral("ddd2Driver"), m_dddFineDriver.get());
    context->setContextProperty(QStringLiteral("deviceInfoCollector"), m_deviceInfoCollector.get());
    context->setContextProperty(QStringLiteral("displayController"), m_displayController.get());
    const auto espDrivers = m_espDriver->qmlDrivers();
    for (const auto& driver : espDrivers)
        context->setContextProperty(driver.first, driver.second);
    context->setContextProperty(QStringLiteral("agsaControl"), m_agsaControl.get());
    context->setContextProperty(QStringLiteral("agsaLongDurationTest"), agsaLongDurationTest());
}

void MainStatemachine::prepareComponents()
{
    m_cpuMp157Driver->dumpRegisterAddressMap();
    m_cpuMp157Driver->readAdcParameters();

    // The peer of the MCU link is the test client, which reports no MCU identity.
    mcuDriver()->setTestStation();
    // Comes before m_agsaControl->create() below, which is passed the serial number that this
    // collector supplies.
    m_deviceInfoCollector->create(true, mcuDriver(), m_espDriver->at24c16Driver(), m_espDriver->swUpdateDriver());
    m_espDriver->create();

    // The sensors are set up before the couple that combines them, and the couple before the AGSA
    // control that receives it.
    SystemIo::createDddSensors(m_adcDmaDemuxer.get(), m_deviceInfoCollector.get(), m_dddCoarseDriver.get(),
                               m_dddFineDriver.get());
    m_dddCouple->create(m_dddCoarseDriver.get(), m_dddFineDriver.get());

    AgsaLongDurationTest::Options ldtOptions;
    ldtOptions.loggingSwitchable = true;
    ldtOptions.createLogDirs = true;
    agsaLongDurationTest()->setOptions(ldtOptions);
    m_agsaControl->create(m_deviceInfoCollector->zyrUiSerialNo(), m_espDriver->agsaStepperMotorDriver(),
                          m_dddCouple.get());

    m_displayController->setBrightness(10);
    m_displayController->setBrightnessDisable(false);
}

void MainStatemachine::prepareConnections()
{
    McuDriver* mcu = mcuDriver();
    DeviceInfoCollector* info = m_deviceInfoCollector.get();
    EspStepperMotorDriver* stepper = m_espDriver->agsaStepperMotorDriver();
    AgsaLongDurationTest* ldt = agsaLongDurationTest();
    DddCouple* couple = m_dddCouple.get();

    info->followIdentitySources();
    connect(mcu, &McuDriver::ktestStepReceived, this, &MainStatemachine::processTestStepReceived);
    connect(mcu, &McuDriver::ktestUserDialogReceived, this, &MainStatemachine::processTestUserDialogReceived);
    connect(mcu, &McuDriver::ktestMoveAgsaReceived, this, &MainStatemachine::processTestMoveAgsaReceived);
    connect(mcu, &McuDriver::ktestMoveManualReceived, this, &MainStatemachine::processTestMoveManualReceived);
    connect(mcu, &McuDriver::mcuAliveChanged, this, &MainStatemachine::processClientAliveChanged);

    AgsaControl* agsa = m_agsaControl.get();
    // Direct connections are called in the order they were made. The control and the long-duration
    // test therefore handle a motor stop before processAgsaRunningChanged() asks the control
    // whether it has failed.
    connect(stepper, &EspStepperMotorDriver::runningChanged, agsa, &AgsaControl::processRunningChanged);
    connect(stepper, &EspStepperMotorDriver::runningChanged, ldt, &AgsaLongDurationTest::processMotorRunningChanged);
    connect(stepper, &EspStepperMotorDriver::runningChanged, this, &MainStatemachine::processAgsaRunningChanged);
    connect(agsa, &AgsaControl::failedChanged, this, &MainStatemachine::processAgsaFailedChanged);
    connect(ldt, &AgsaLongDurationTest::runningChanged, this, &MainStatemachine::processAgsaTestRunningChanged);

    // The control follows both the raw and the scaled value, while the long-duration test gets
    // only the scaled one.
    connect(couple, &DddCouple::rawDddValueChanged, agsa, &AgsaControl::processRawDddValue);
    connect(couple, &DddCouple::dddValueChanged, agsa, &AgsaControl::processDddValue);
    connect(couple, &DddCouple::failedChanged, agsa, &AgsaControl::processDddFailed);
    connect(couple, &DddCouple::dddValueChanged, ldt, &AgsaLongDurationTest::processDddValue);

    SystemIo::DddDriver* fine = m_dddFineDriver.get();
    SystemIo::DddDriver* coarse = m_dddCoarseDriver.get();
    connect(fine, &SystemIo::DddDriver::failedChanged, couple, &DddCouple::failedChanged);
    // Only the fine sensor's raw angle triggers the raw value, whereas the filtered angles of both
    // sensors trigger the scaled value.
    connect(fine, &SystemIo::DddDriver::rawAngleChanged, couple, &DddCouple::scaleRawToDddValue);
    connect(fine, &SystemIo::DddDriver::filterAngleChanged, couple, &DddCouple::scaleToDddValue);
    connect(coarse, &SystemIo::DddDriver::failedChanged, couple, &DddCouple::failedChanged);
    connect(coarse, &SystemIo::DddDriver::filterAngleChanged, couple, &DddCouple::scaleToDddValue);

    // The AGSA control learns the sensors' state at once.
    emit couple->failedChanged(couple->isDddFailed());
}

void MainStatemachine::destroyComponents()
{
    // The timers are members that outlive this call, so without the stop a pending timeout could
    // still run a handler that uses the components.
    m_progressTimer.stop();
    m_limitTimer.stop();
    // What a component reports while it goes must not reach the handlers here: the timers
    // they use go before the components.
    if (m_espDriver) {
        // Cuts every connection from this driver to the state machine. The pointer is checked
        // because construction may have failed before the driver existed; the AGSA control is
        // created later and so has a check of its own.
        mcuDriver()->disconnect(this);
        m_espDriver->agsaStepperMotorDriver()->disconnect(this);
    }
    if (m_agsaControl) {
        m_agsaControl->disconnect(this);
        agsaLongDurationTest()->disconnect(this);
    }

    // The components go with the members, in the order of their declaration.
}

// ---------------------------------------------------------------------------------------
// Properties

void MainStatemachine::setTestState(TestStates state)
{
    // Every write notifies: the screen resets its view on a repeated state too.
    m_testState = state;
    emit testStateChanged();
}

void MainStatemachine::setInfoText(const QString& text)
{
    // Unlike the test state, an unchanged text sends no signal.
    Runel::storeChanged(this, m_infoText, text, &MainStatemachine::infoTextChanged);
}

void MainStatemachine::setUserDialog(const QString& text)
{
    Runel::storeChanged(this, m_userDialog, text, &MainStatemachine::userDialogChanged);
}

void MainStatemachine::setTargetDddValue(ushort value)
{
    Runel::storeChanged(this, m_targetDddValue, value, &MainStatemachine::targetDddValueChanged);
}

int MainStatemachine::agsaTestProgress() const
{
    const int limitMs = m_limitTimer.interval();
    // Avoids a division by zero when the limit is set to 0.
    if (limitMs == 0)
        return 0;
    // With a limit of 60000 ms, 15000 ms elapsed give 1500000 / 60000 = 25 %. The product is
    // formed in 64 bits because a 32-bit int would overflow once more than 21474836 ms have
    // elapsed.
    return static_cast<int>(static_cast<qint64>(m_elapsedProductionTestMs) * 100 / limitMs);
}

// ---------------------------------------------------------------------------------------
// Test steps and commands of the client

void MainStatemachine::confirmTestStep(bool bSuccess)
{
    qCInfo(lcKTest) << "confirmTestStep()" << bSuccess;
    // Steps that just show a view, such as the test image and the touch test, send no result from
    // their own branch. This passes one on and leaves the view as it is.
    mcuDriver()->sendKtestResult(bSuccess);
}

void MainStatemachine::switchSpotLight(SpotLightDriver::SpotLightState state, const QString& text)
{
    // No lamp state is read back, so the true result tells the client that the switch command was
    // given.
    m_espDriver->spotLightDriver()->setSpotLightState(state);
    setInfoText(text);
    setTestState(InfoText);
    mcuDriver()->sendKtestResult(true);
}

void MainStatemachine::processTestStepReceived(UpppMcu::tTestStep nTestStep)
{
    // Reports the early end of a running production test before the new step starts.
    stopRunningTests();

    McuDriver* mcu = mcuDriver();
    // The received type is converted to int because the case labels belong to a different, local
    // enumeration.
    switch (static_cast<int>(nTestStep)) {
    case StepTestImage:
        setTestState(TestImage);
        break;
    case StepTouchTest:
        setTestState(TouchTest);
        break;
    // Answers with data and leaves the current view alone; the sensor value step below does the
    // same.
    case StepDeviceInfo:
        mcu->sendKtestDeviceInfo(m_deviceInfoCollector->zyrUiHwVersion(), m_deviceInfoCollector->zyrUiSerialNo(),
                                 QLatin1String(VersionNo), m_deviceInfoCollector->packageSwVersion());
        break;
    case StepSpotLightOn:
        switchSpotLight(SpotLightDriver::FullOn, QStringLiteral("Auslaufbeleuchtung an!"));
        break;
    case StepSpotLightOff:
        switchSpotLight(SpotLightDriver::FullOff, QStringLiteral("Auslaufbeleuchtung aus!"));
        break;
    case StepTimeout:
        setInfoText(QString::fromUtf8("Abbruch Test\naufgrund\nZeitüberschreitung!"));
        setTestState(InfoText);
        break;
    case StepDddValue:
        mcu->sendKtestDddValue(static_cast<ushort>(m_dddCouple->dddValue()), m_dddCouple->isDdd1Failed(),
                               m_dddCouple->isDdd2Failed());
        break;
    case StepDddCalibration:
        // A failed sensor's angle would become the zero point: the couple refuses, and the
        // client must not be told that the board is calibrated.
        if (!m_dddCouple->calibrateDdd()) {
            setTestState(InfoText);
            setInfoText(QStringLiteral("Kalibrierung DDD\nfehlgeschlagen!"));
            mcu->sendKtestResult(false);
            break;
        }
        setTestState(InfoText);
        setInfoText(QStringLiteral("Kalibrierung DDD\nausgeführt!"));
        mcu->sendKtestResult(true);
        // Reached only after a successful calibration, so a refused one leaves the stored angles
        // as they were.
        writeConfigData();
        break;
    case StepRightBounce:
        // The state comes before the motion because processAgsaFailedChanged() uses it to
        // recognise a bounce. The client's result is sent from there, not from this branch.
        setTestState(MoveRightBounce);
        m_agsaControl->moveRightBounce();
        break;
    case StepLeftBounce:
        setTestState(MoveLeftBounce);
        m_agsaControl->moveLeftBounce();
        break;
    case StepAgsaTest:
        startProductionTest();
        break;
    // An unknown step gets no answer, but a test that was running has already been stopped above.
    default:
        break;
    }
}

void MainStatemachine::processTestUserDialogReceived(const QString& strUserDialog)
{
    setTestState(UserDialog);
    setUserDialog(strUserDialog);
}

void MainStatemachine::processTestMoveManualReceived(ushort u16TargetDddValue)
{
    // Starts no motor, unlike processTestMoveAgsaReceived(): only the view and the target value
    // are set.
    setTestState(MoveManual);
    setTargetDddValue(u16TargetDddValue);
}

void MainStatemachine::processTestMoveAgsaReceived(ushort u16TargetDddValue)
{
    // State and target are set before the move, because the evaluation at its end relies on both.
    setTestState(MoveAgsa);
    setTargetDddValue(u16TargetDddValue);
    // Already close enough, so no motor stop would follow to trigger the evaluation, and it is
    // done at once. For a target of 500, a value of 499 is evaluated directly, while 498 starts a
    // move.
    if (std::abs(m_dddCouple->dddValue() - static_cast<int>(u16TargetDddValue)) < 2) {
        evaluateAgsaMove();
        return;
    }
    m_agsaControl->moveToDddValue(u16TargetDddValue);
}

void MainStatemachine::evaluateAgsaMove()
{
    // Leaving MoveAgsa first means that a later stop or failure report for the same move finds
    // another state and sends no second result.
    setTestState(InfoText);
    const bool bFailed
        = std::abs(m_dddCouple->dddValue() - static_cast<int>(m_targetDddValue)) > 1 || m_agsaControl->isFailed();
    // A deviation of 1 still passes and 2 fails, which matches the limit below which no move is
    // started. A failure reported by the control fails the test even when the position is right.
    if (bFailed)
        setInfoText(QString::fromUtf8("AGSA Zielfahrt Test\nfehlgeschlagen!\nAbweichung zu groß."));
    else
        setInfoText(QStringLiteral("AGSA Zielfahrt Test\nerfolgreich!"));
    mcuDriver()->sendKtestResult(!bFailed);
}

void MainStatemachine::processAgsaRunningChanged(bool bRunning)
{
    // The start of a motion needs no action, and a stop in another state belongs to a bounce, the
    // production test or no test at all.
    if (bRunning || m_testState != MoveAgsa)
        return;
    evaluateAgsaMove();
}

void MainStatemachine::processAgsaFailedChanged(bool bFailed)
{
    // The signal also comes when a failure is cleared, which is no test result.
    if (!bFailed)
        return;
    qCWarning(lcKTest) << "MainStatemachine::processAgsaFailedChanged()" << bFailed;

    if (m_testState == MoveAgsa) {
        // The state changes before the result is sent, so that the motor stop that may follow is
        // not evaluated as a finished move.
        setTestState(InfoText);
        setInfoText(QStringLiteral("AGSA Zielfahrt Test\nfehlgeschlagen!"));
        mcuDriver()->sendKtestResult(false);
    } else if (m_testState == MoveRightBounce || m_testState == MoveLeftBounce) {
        setTestState(InfoText);
        // The bounce ends at the mechanical stop, which the control reports as a blockage.
        const bool bReached = !m_agsaControl->isFailedNoDdd() && !m_agsaControl->isFailedTimeout();
        setInfoText(bReached ? QStringLiteral("AGSA Anschlag erreicht!")
                             : QStringLiteral("AGSA Anschlag\nnicht erreicht!"));
        // A failure that is neither a missing sensor value nor a timeout counts as reaching the
        // stop and gives true; either of those two gives false.
        mcuDriver()->sendKtestResult(bReached);
    }
}

// ---------------------------------------------------------------------------------------
// AGSA production test

void MainStatemachine::startProductionTest()
{
    m_elapsedProductionTestMs = 0;
    // The screen shows 0 % from the start, not the end of the test before.
    emit agsaTestProgressChanged();
    // Set before the test starts, since processAgsaTestRunningChanged() treats an end as a failure
    // only in this state.
    setTestState(AgsaTest);
    agsaLongDurationTest()->startProductionTest();
    // The limit timer decides when the test has passed; the progress timer only feeds the display.
    m_limitTimer.start();
    m_progressTimer.start();
}

void MainStatemachine::stopProductionTestTimers()
{
    m_progressTimer.stop();
    m_limitTimer.stop();
}

// Stopping the long-duration test reports its end at once (the early end, while its view
// shows).
void MainStatemachine::stopRunningTests()
{
    AgsaLongDurationTest* ldt = agsaLongDurationTest();
    if (ldt->isRunning()) {
        // The timers are stopped before the test, so that no timeout can report a pass for a test
        // that is being aborted.
        stopProductionTestTimers();
        ldt->stopTest();
    }
    // Checked separately, because a single move or a bounce runs the control without the
    // long-duration test.
    if (m_agsaControl->isRunning())
        m_agsaControl->stopAgsaControl();
}

void MainStatemachine::processAgsaTestProgress()
{
    // Adds the nominal tick length instead of measured time: with 1000 ms ticks, the third one
    // gives 3000 ms. Delayed ticks therefore make the display lag but do not affect the limit.
    m_elapsedProductionTestMs += m_progressTimer.interval();
    emit agsaTestProgressChanged();
}

void MainStatemachine::processAgsaTestRunningChanged(bool bRunning)
{
    if (bRunning)
        return;
    // Whatever the view, the test is over: its limit must not report a pass later on.
    stopProductionTestTimers();
    // Outside the test view the end needs no report: processStopAgsaTest() has left the view and
    // sent its pass before it stops the test.
    if (m_testState != AgsaTest)
        return;
    setTestState(InfoText);
    setInfoText(QString::fromUtf8("AGSA Test\nfehlgeschlagen!\nFrühzeitiger Abbruch."));
    mcuDriver()->sendKtestResult(false);
}

void MainStatemachine::processStopAgsaTest()
{
    qCInfo(lcKTest) << "MainStatemachine::processStopAgsaTest()";
    // The limit timer needs no stop here, as it is single-shot and has just fired.
    m_progressTimer.stop();
    // Left first, so that stopping the test below is not taken for an early end.
    setTestState(InfoText);
    mcuDriver()->sendKtestResult(true);
    // The end reported by this call reaches processAgsaTestRunningChanged(), which returns at its
    // state check, so no failure follows the pass sent above.
    agsaLongDurationTest()->stopTest();
    setInfoText(QStringLiteral("AGSA Test erfolgreich beendet!"));
}

void MainStatemachine::processClientAliveChanged(bool bAlive)
{
    if (bAlive)
        return;
    // Comes before the state check, so that the motor stops whatever view is shown.
    stopRunningTests();
    // The comparison relies on the order of the enumerators: a state inserted between TestImage
    // and AgsaTest is also treated as a test to abort.
    if (m_testState >= TestImage && m_testState <= AgsaTest) {
        setTestState(InfoText);
        setInfoText(QStringLiteral("Test abgebrochen!\nKommunikation zum\nK-Test Client verloren."));
    }
}

// ---------------------------------------------------------------------------------------
// Calibration angles in the settings file

void MainStatemachine::readConfigData()
{
    qCInfo(lcKTest) << "MainStatemachine::readConfigData()";
    QJsonObject obj;
    // If the file cannot be read, the function leaves both drivers with the angles they already
    // have.
    if (!JsonHelper::readJsonFile(Runel::rootedPath(QLatin1String(SettingsFile)), obj)) {
        qCWarning(lcKTest) << "MainStatemachine::readConfigData() cannot read config file";
        return;
    }
    // A missing key yields 0, so that sensor works without an offset from the file.
    m_dddCoarseDriver->setCalibrationAngle10thDeg(JsonHelper::read(obj, QLatin1String(KeyCoarseCalibration), 0));
    m_dddFineDriver->setCalibrationAngle10thDeg(JsonHelper::read(obj, QLatin1String(KeyFineCalibration), 0));
}

bool MainStatemachine::writeConfigData()
{
    qCInfo(lcKTest) << "MainStatemachine::writeConfigData()";
    const QString path = Runel::rootedPath(QLatin1String(SettingsFile));
    Runel::FingerprintedFile file(path);
    // A save of ZyrUi cut between its renames is finished before its content is read.
    file.completeInterruptedWrite();

    // Only a missing file starts from nothing: a file that cannot be read holds ZyrUi's
    // other settings, which a file of the two keys alone would throw away.
    QJsonObject obj;
    // The existence check comes first, so a missing file skips the read and leaves the object
    // empty, while an existing file that cannot be read ends the save.
    if (QFile::exists(path) && !JsonHelper::readJsonFile(path, obj)) {
        qCWarning(lcKTest) << "MainStatemachine::writeConfigData() cannot write config file";
        return false;
    }
    // Inserting replaces just these two keys; the other settings read above are written back with
    // them. The angles are stored in the drivers' own unit, as readConfigData() hands them back
    // without conversion.
    obj.insert(QLatin1String(KeyCoarseCalibration), m_dddCoarseDriver->calibrationAngle10thDeg());
    obj.insert(QLatin1String(KeyFineCalibration), m_dddFineDriver->calibrationAngle10thDeg());

    // Written with its fingerprint as one pair, owner-only like the settings store's own
    // saves (the file holds PINs), so that ZyrUi accepts it on its next start.
    if (!file.write(QJsonDocument(obj).toJson(QJsonDocument::Indented),
                    QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        qCWarning(lcKTest) << "MainStatemachine::writeConfigData() cannot write config file";
        return false;
    }
    return true;
}

} // namespace KTest
