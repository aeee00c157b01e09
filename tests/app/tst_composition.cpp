/*
 * Builds the whole program frame on a test root and checks how its parts are wired together. The
 * tests look at the objects QML is given, the order of creation and destruction, the choice of
 * sensor type by board, and the way settings, input and mode changes travel from one component to
 * another. Frame prepares the root and owns the machine; construct() only builds it, while start()
 * also waits for the start-up check to end. CallTrace collects the order of events and is shared
 * by the whole process, so Frame empties it at its own construction.
 */
#include "AppTestSupport.h"

#include "AdcDmaDemuxer.h"
#include "AgsaControl.h"
#include "AgsaLongDurationTest.h"
#include "AgsaMotionScheduler.h"
#include "CpuMp157Driver.h"
#include "DddCouple.h"
#include "DddDriver.h"
#include "DeviceInfoCollector.h"
#include "DiskUsageTime.h"
#include "DisplayController.h"
#include "At24c16Driver.h"
#include "EspDcHallMotorDriver.h"
#include "EspDriver.h"
#include "EspMcuDriver.h"
#include "EspStepperMotorDriver.h"
#include "StartStopLightDriver.h"
#include "WifiDriver.h"
#include "McuDriver.h"
#include "NtcTempDriver.h"
#include "SpotLightDriver.h"
#include "GrindController.h"
#include "McuProtocolLogger.h"
#include "NotificationCenter.h"
#include "RecipeControl.h"
#include "SettingsMenuContentFactory.h"
#include "SettingsSerializer.h"
#include "SettingsStatemachine.h"
#include "SqliteInterface.h"
#include "StandbyController.h"
#include "StatisticsBoard.h"
#include "SwUpdateController.h"
#include "SystemState.h"
#include "ZyrQuickView.h"

#include <QMouseEvent>
#include <QQmlContext>
#include <QTouchEvent>
#include <QtTest>

#include <stdexcept>

using namespace AppTest;
using MS = MainStatemachine;

// QtTest runs the slots in the order of their declaration. Each test builds its own Frame or
// TestRoot as a local object, so files and components do not carry over from one test to the next,
// and a check that fails and returns early still has them cleaned up.
class TestComposition : public QObject
{
    Q_OBJECT

private slots:
    void contextProperties();
    void creationOrderAndStartValues();
    // QtTest pairs a slot with its "_data" slot by name and runs the test once for each row, so
    // the two names have to change together.
    void dddVariant_data();
    void dddVariant();
    void unknownBoardStopsConstruction_data();
    void unknownBoardStopsConstruction();
    void destructionOrder();
    void settingsMenuReachesItsPeers();
    void mcuIgnoredMarker_data();
    void mcuIgnoredMarker();
    void pathHelpers();
    void quickViewForwardsInput();
    void grindControllerSeesFrame();
};

// Needs a Frame with an engine, as the components are looked up in that engine's root context.
// Each name is compared with the object its C++ getter returns, so a property set to the wrong
// instance of the right class is noticed too.
void TestComposition::contextProperties()
{
    Frame frame(true);
    MS* ms = frame.start();
    QVERIFY(ms);
    EspDriver* esp = ms->espDriver();

    const QList<QPair<const char*, QObject*>> expected = {
        { "mainStatemachine", ms },
        { "notificationCenter", ms->notificationCenter() },
        { "dddCouple", ms->dddCouple() },
        { "ddd1Driver", ms->dddCoarseDriver() },
        { "ddd2Driver", ms->dddFineDriver() },
        { "settingsSerializer", ms->settingsSerializer() },
        { "settingsStateMachine", ms->settingsStatemachine() },
        { "settingsMenuContentFactory", ms->settingsStatemachine()->contentFactory() },
        { "statisticsBoard", ms->settingsStatemachine()->statisticsBoard() },
        { "diskUsageTime", ms->settingsStatemachine()->diskUsageTime() },
        { "standbyController", ms->standbyController() },
        { "deviceInfoCollector", ms->deviceInfoCollector() },
        { "recipeControl", ms->recipeControl() },
        { "displayController", ms->displayController() },
        { "swUpdateController", ms->swUpdateController() },
        { "pduDcHallMotorDriver", esp->pduDcHallMotorDriver() },
        { "agsaStepperMotorDriver", esp->agsaStepperMotorDriver() },
        { "ntcTempDriver", esp->ntcTempDriver() },
        { "wifiDriver", esp->wifiDriver() },
        { "at24c16Driver", esp->at24c16Driver() },
        { "mcuDriver", esp->espMcuDriver()->mcuDriver() },
        { "spotLightDriver", esp->spotLightDriver() },
        { "startStopLightDriver", esp->startStopLightDriver() },
        { "agsaControl", ms->agsaControl() },
        { "agsaLongDurationTest", ms->agsaControl()->longDurationTest() },
        { "sqliteInterface", ms->sqliteInterface() },
        { "grindController", ms->grindController() },
        { "agsaMotionScheduler", ms->agsaMotionScheduler() },
    };
    // Guards the table itself: a row added or dropped has to be matched here on purpose.
    QCOMPARE(expected.size(), 28);
    QQmlContext* context = frame.engine->rootContext();
    for (const auto& entry : expected) {
        // The null check has to come first. An unknown property name gives an invalid QVariant and
        // so a null pointer, which would compare equal to a getter that returned null. The entry's
        // name is the failure text, as the loop would not tell which row it was.
        QVERIFY2(entry.second, entry.first);
        QCOMPARE(context->contextProperty(QLatin1String(entry.first)).value<QObject*>(), entry.second);
    }
    // QML sees sensor 1 as the coarse and sensor 2 as the fine sensor.
    QCOMPARE(qobject_cast<SystemIo::DddDriver*>(context->contextProperty("ddd1Driver").value<QObject*>())->name(),
             QStringLiteral("DddCoarseDriver"));
    QCOMPARE(qobject_cast<SystemIo::DddDriver*>(context->contextProperty("ddd2Driver").value<QObject*>())->name(),
             QStringLiteral("DddFineDriver"));
}

namespace {

// The real start-up read-out and device information show in the log: put their first
// lines into the trace of the stand-ins, in the order they come.
QtMessageHandler g_previousHandler = nullptr;

// Recognizes the lines by their wording, so a changed log text in one of these components shows up
// as a missing step in creationOrderAndStartValues().
void traceStartupLines(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (message.startsWith(QLatin1String("Dump register address map for")))
        CallTrace::record(QStringLiteral("CpuMp157Driver::dumpRegisterAddressMap"));
    else if (message == QLatin1String("CpuMp157Driver::readAdcParameters():"))
        CallTrace::record(QStringLiteral("CpuMp157Driver::readAdcParameters"));
    else if (message.startsWith(QLatin1String("DeviceInfoCollector::collectRootfsInfo()")))
        CallTrace::record(QStringLiteral("DeviceInfoCollector::create"));
    else if (message.startsWith(QLatin1String("Update: \"Normal\" \"STARTUP_CHECK\"")))
        CallTrace::record(QStringLiteral("SwUpdateController::create"));
    // Passing the message on keeps the normal log output and QtTest's own message handling at
    // work. The pointer is still null for a message that arrives between the installation of this
    // handler and the assignment of its result.
    if (g_previousHandler)
        g_previousHandler(type, context, message);
}

} // namespace

// construct() is enough here: the menu and its peers exist once the machine is built, and nothing
// in this test waits for the start-up check.
void TestComposition::settingsMenuReachesItsPeers()
{
    Frame frame;
    MS* ms = frame.construct();
    SettingsStatemachine* menu = ms->settingsStatemachine();
    // Bound once and read again after each navigation, so the test relies on the factory refilling
    // this same list for the page just opened.
    const QList<SettingsMenu*>& rows = menu->contentFactory()->menuList();
    // A row that is not on the page gives "missing", so the comparison fails with a readable text.
    auto value = [&rows](const QString& name) {
        for (const SettingsMenu* row : rows)
            if (row->menuName() == name)
                return row->stringValue();
        return QStringLiteral("missing");
    };

    // The IP page asks the board's Wi-Fi driver.
    for (auto page : { SettingsStatemachine::SETTING_SYSTEM, SettingsStatemachine::SETTING_SYSTEM_WIFI_SETTING,
                       SettingsStatemachine::SETTING_SYSTEM_WIFI_SETTING_IP })
        QVERIFY(menu->navigateToMenu(page));
    QVERIFY(rows.first()->actionValue().startsWith(QLatin1String("WiFi ")));

    // The AGSA test page shows and switches the AGSA control.
    ms->settingsSerializer()->setCurrentLoggedInUserRole(ZyrGlobals::Technician);
    // Set before the page is opened, with a number unlikely to be a default, so that the text
    // shown there must come from this control.
    ms->agsaControl()->setSteps(1234);
    menu->backToMainMenu();
    QVERIFY(menu->navigateToMenu(SettingsStatemachine::SETTING_SERVICE));
    QVERIFY(menu->navigateToMenu(SettingsStatemachine::SETTING_SERVICE_MOTOR_TEST_AGSA));
    QCOMPARE(value(QStringLiteral("Num. Steps")), QStringLiteral("1234"));
    // The switch is set to the opposite of its present state, so the check proves a change
    // whatever the start value is.
    const bool liveMode = ms->agsaControl()->testLiveMode();
    menu->menuToggleSwitchChangeHandler(SettingsMenu::TOGGLE_SWITCH_FOR_AGSA_LIVE_MODE, !liveMode);
    QCOMPARE(ms->agsaControl()->testLiveMode(), !liveMode);

    // The disc-usage reset follows the logged-in role.
    QVERIFY(ms->settingsStatemachine()->diskUsageTime()->reset());
    menu->logout();
    // Has to be announced before the call. QtTest also fails the test when an announced message
    // does not come, so this checks the warning as well as the refused reset.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("reset\\(\\) refused")));
    QVERIFY(!ms->settingsStatemachine()->diskUsageTime()->reset());
}

// Follows the construction by its log lines, then compares the start values of the components with
// the settings, and last changes settings and angles to see the receivers follow while the machine
// is running.
void TestComposition::creationOrderAndStartValues()
{
    Frame frame;
    g_previousHandler = qInstallMessageHandler(traceStartupLines);
    MS* ms = frame.construct();
    // Put back before the first check: a failing QCOMPARE returns from the function and would
    // otherwise leave the tracing handler installed for the tests after it.
    qInstallMessageHandler(g_previousHandler);

    const QStringList expected = {
        "CpuMp157Driver::dumpRegisterAddressMap",
        "CpuMp157Driver::readAdcParameters",
        "DeviceInfoCollector::create",
        "SwUpdateController::create",
    };
    // The trace is narrowed to creation steps and the CPU driver's calls, so other entries do not
    // disturb the comparison.
    QStringList creates;
    for (const QString& call : CallTrace::trace())
        if (call.contains(QLatin1String("::create")) || call.startsWith(QLatin1String("CpuMp157Driver::")))
            creates << call;
    QCOMPARE(creates, expected);
    // Frame wrote the board's serial number as "00:1A:2B"; it arrives here without its colons.
    QCOMPARE(ms->agsaControl()->longDurationTest()->serialNo(), QStringLiteral("001A2B"));
    QCOMPARE(ms->adcDmaDemuxer()->deviceFileName(), QStringLiteral("/dev/iio:device3"));

    // The real components are up: the centre accepts raises, the settings are loaded and saved.
    QVERIFY(ms->notificationCenter()->isCreated());
    QVERIFY(QFile::exists(frame.root.file("/config/ZyrSettings.json")));
    // The six time recipes that Frame seeded on the root before the machine was built, so they
    // were loaded from there.
    QCOMPARE(ms->recipeControl()->currentTimeRecipeCount(), 6);
    QVERIFY(QFile::exists(frame.root.file("/db_storage/ZyrSqlite.db")));
    QCOMPARE(ms->settingsStatemachine()->settingsState(), SettingsStatemachine::SETTING_MAIN);
    QCOMPARE(ms->settingsStatemachine()->contentFactory()->menuTitle(), QStringLiteral("Settings"));

    // Start values handed over from the settings.
    SettingsSerializer* settings = ms->settingsSerializer();
    EspDriver* esp = ms->espDriver();
    QCOMPARE(ms->displayController()->brightness(), settings->displayBrightness());
    QVERIFY(ms->displayController()->brightnessEnable());
    QCOMPARE(esp->spotLightDriver()->showSpotLight(), settings->showSpotLight());
    QCOMPARE(esp->spotLightDriver()->isSpotLightPermanentEnabled(), settings->isSpotLightPermanentEnabled());
    QCOMPARE(esp->ntcTempDriver()->showTempWarning(), settings->showTempWarning());
    QCOMPARE(esp->ntcTempDriver()->tempThresCelsiusX100(), settings->tempThresCelsiusX100());
    QCOMPARE(ms->mcuProtocolLogger()->isEnabled(), settings->isMcuProtocolLoggingEnabled());
    QCOMPARE(esp->espMcuDriver()->mcuDriver()->isCommunicationEnabled(), settings->isMcuCommunicationEnabled());
    // The settings number the sensors as QML does: 1 is the coarse one, 2 the fine one. Swapping
    // them would give each sensor the other's zero position.
    QCOMPARE(ms->dddCoarseDriver()->calibrationAngle10thDeg(), settings->ddd1CalibrationAngle10thDeg());
    QCOMPARE(ms->dddFineDriver()->calibrationAngle10thDeg(), settings->ddd2CalibrationAngleq10thDeg());

    // Changes of the settings reach their receivers.
    settings->setDisplayBrightness(4);
    QCOMPARE(ms->displayController()->brightness(), 4);
    QCOMPARE(readFile(frame.root.file("/sys/class/backlight/backlight/brightness")), QByteArray("190"));
    settings->setMcuProtocolLoggingEnabled(true);
    QVERIFY(ms->mcuProtocolLogger()->isEnabled());
    settings->setSpotLightPermanentEnabled(true);
    QVERIFY(esp->spotLightDriver()->isSpotLightPermanentEnabled());
    // Inverted rather than set to a fixed value, so the setter has a real change to pass on.
    settings->setShowTempWarning(!settings->showTempWarning());
    QCOMPARE(esp->ntcTempDriver()->showTempWarning(), settings->showTempWarning());

    // The MCU protocol log follows the UPPP stack, in a file named after the HMI serial number.
    ms->mcuProtocolLogger()->setFlushInterval(10);
    // Emitting the stack's signal by hand takes the place of real traffic, so no motor controller
    // is needed for the log to get a line.
    emit esp->espMcuDriver()->mcuDriver()->upppMcu()->logMessage(QStringLiteral("HmiMcu/msg"), QStringLiteral("A5 5A"));
    const QString logDir = frame.root.file(QStringLiteral("/log/DorvaQoSivraMcuProtocolLogs"));
    // Holds once there is exactly one file, its name carries the serial number and the line is in
    // it. The size is tested first, so first() is not called on an empty list. The file is written
    // after a delay, which is why the condition is polled.
    const auto protocolLogWritten = [&logDir] {
        const QStringList files = QDir(logDir).entryList(QDir::Files);
        return files.size() == 1 && files.first().contains(QLatin1String("_001A2B_"))
            && readFile(logDir + QLatin1Char('/') + files.first()).contains("A5 5A");
    };
    ZYR_TRY_VERIFY(protocolLogWritten(), 10000);

    // The classic grind size follows the measured distance.
    setMeasuredDdd(ms, 321);
    QCOMPARE(ms->dddCouple()->dddValue(), 321);
    // Either sensor's raw angle recomputes the raw value, the coarse one's too.
    ms->dddFineDriver()->setRawAngle10thDeg(2825);
    // Created after the fine sensor's change, so the one signal counted below belongs to the
    // coarse sensor.
    QSignalSpy rawValue(ms->dddCouple(), &DddCouple::rawDddValueChanged);
    ms->dddCoarseDriver()->setRawAngle10thDeg(1821);
    QCOMPARE(rawValue.size(), 1);
    QCOMPARE(ms->dddCouple()->rawDddValue(), 399);
    // Only raw angles were moved since the helper ran. The raw value went to 399, but the grind
    // size stays at the 321 of the filtered angles.
    QCOMPARE(ms->recipeControl()->classicModeGrindingSize(), 321);
}

void TestComposition::dddVariant_data()
{
    QTest::addColumn<QByteArray>("board");
    QTest::addColumn<QByteArray>("revision");
    QTest::addColumn<int>("type");

    // The expected type travels as an int, which QtTest can store in a column without a metatype
    // for the enum. The last row has an empty revision, so there the board name has to be enough.
    QTest::newRow("P01Q2: PWM") << QByteArray("P01Q") << QByteArray("2") << int(SystemIo::DddDriver::DddTypePwm);
    QTest::newRow("P01R3: ADC") << QByteArray("P01R") << QByteArray("3") << int(SystemIo::DddDriver::DddTypeAdc);
    QTest::newRow("P01A1: ADC") << QByteArray("P01A") << QByteArray("1") << int(SystemIo::DddDriver::DddTypeAdc);
    QTest::newRow("P01B: PWM") << QByteArray("P01B") << QByteArray("") << int(SystemIo::DddDriver::DddTypePwm);
}

void TestComposition::dddVariant()
{
    QFETCH(QByteArray, board);
    QFETCH(QByteArray, revision);
    QFETCH(int, type);

    Frame frame;
    // Replaces the P01Q board that Frame's constructor wrote. It has to happen before construct(),
    // as the sensor type is checked right after the machine is built.
    writeBoard(frame.root, board, revision, "00:1A:2B");
    MS* ms = frame.construct();
    QCOMPARE(int(ms->dddCoarseDriver()->dddType()), type);
    QCOMPARE(int(ms->dddFineDriver()->dddType()), type);
}

void TestComposition::unknownBoardStopsConstruction_data()
{
    QTest::addColumn<QByteArray>("board");
    QTest::addColumn<bool>("withSerial");

    // Two ways to be unknown: a board name that is not P01, and a P01Q whose serial number file is
    // removed. Both have to end in the same critical message and an exception.
    QTest::newRow("P02") << QByteArray("P02") << true;
    QTest::newRow("no serial number") << QByteArray("P01Q") << false;
}

void TestComposition::unknownBoardStopsConstruction()
{
    QFETCH(QByteArray, board);
    QFETCH(bool, withSerial);

    Frame frame;
    writeBoard(frame.root, board, "1", "00:1A:2B");
    if (!withSerial)
        QFile::remove(frame.root.file("/proc/device-tree/bxq/sernr"));
    QTest::ignoreMessage(QtCriticalMsg, "DddCouple::create(): detect unknown variant (not P01)");

    bool thrown = false;
    try {
        // Built as a local object and not through the Frame, whose machine pointer stays empty. As
        // the constructor throws, the destructor of MS itself does not run; the language takes
        // down just the members and bases already finished.
        MS machine(nullptr);
    } catch (const std::exception&) {
        thrown = true;
    }
    QVERIFY(thrown);
    // What was built is taken down again, the centre last.
    QVERIFY(!CallTrace::trace().contains(QStringLiteral("SwUpdateController::create")));
}

// Lets each component report its own end and compares the order with a fixed list. A component
// moved within the machine changes this order, and with it which peers are still alive while
// another one is taken down.
void TestComposition::destructionOrder()
{
    Frame frame;
    MS* ms = frame.start();
    QVERIFY(ms);

    const QList<QPair<QString, QObject*>> watched = {
        { "AgsaMotionScheduler", ms->agsaMotionScheduler() },
        { "CpuMp157Driver", ms->cpuMp157Driver() },
        { "AdcDmaDemuxer", ms->adcDmaDemuxer() },
        { "McuProtocolLogger", ms->mcuProtocolLogger() },
        { "SystemState", ms->systemState() },
        { "GrindController", ms->grindController() },
        { "DddCoarseDriver", ms->dddCoarseDriver() },
        { "DddFineDriver", ms->dddFineDriver() },
        { "AgsaControl", ms->agsaControl() },
        { "DisplayController", ms->displayController() },
        { "StandbyController", ms->standbyController() },
        { "DeviceInfoCollector", ms->deviceInfoCollector() },
        { "DddCouple", ms->dddCouple() },
        { "EspDriver", ms->espDriver() },
        { "RecipeControl", ms->recipeControl() },
        { "SwUpdateController", ms->swUpdateController() },
        { "SettingsStatemachine", ms->settingsStatemachine() },
        { "SqliteInterface", ms->sqliteInterface() },
        { "SettingsSerializer", ms->settingsSerializer() },
        { "NotificationCenter", ms->notificationCenter() },
    };
    for (const auto& entry : watched) {
        QVERIFY(entry.second);
        const QString name = entry.first;
        // The signal comes from the QObject base destructor, so an entry is noted after the
        // component's own destructor has run. The name is copied into the lambda because the
        // lambda is called long after this loop step.
        connect(entry.second, &QObject::destroyed, [name] { CallTrace::record(QStringLiteral("destroyed ") + name); });
    }

    // A save still pending in its delay is dropped.
    QVERIFY(ms->activateZyrMainstate(MS::ZYR_TIME_MODE));
    // The save is delayed by the 150 ms of shortIntervals(). The test runs no event loop of its
    // own between here and the reset, so the timer is still pending when the machine goes.
    QVERIFY(ms->stateSaveTimer().isActive());
    CallTrace::trace().clear();
    // The machine goes here and not with the Frame, because the trace and the files on the root
    // are examined afterwards. Frame's destructor then finds the pointer empty.
    frame.machine.reset();

    QStringList order;
    for (const QString& call : CallTrace::trace()) {
        // The prefix has ten characters, so mid(10) leaves the bare name: "destroyed DddCouple"
        // becomes "DddCouple".
        if (call.startsWith(QLatin1String("destroyed ")))
            order << call.mid(10);
    }
    QCOMPARE(order, QStringList({ "AgsaMotionScheduler",
                                  "CpuMp157Driver",
                                  "AdcDmaDemuxer",
                                  "McuProtocolLogger",
                                  "SystemState",
                                  "GrindController",
                                  "DddCoarseDriver",
                                  "DddFineDriver",
                                  "AgsaControl",
                                  "DisplayController",
                                  "StandbyController",
                                  "DeviceInfoCollector",
                                  "DddCouple",
                                  "EspDriver",
                                  "RecipeControl",
                                  "SwUpdateController",
                                  "SettingsStatemachine",
                                  "SqliteInterface",
                                  "SettingsSerializer",
                                  "NotificationCenter" }));
    // Neither the state file nor a "sync" call may exist: the pending save was not carried out in
    // a hurry during destruction.
    QVERIFY(!QFile::exists(frame.lastStateFile()));
    QCOMPARE(frame.syncs(), 0);
}

void TestComposition::mcuIgnoredMarker_data()
{
    QTest::addColumn<bool>("marker");
    QTest::newRow("marker") << true;
    QTest::newRow("no marker") << false;
}

void TestComposition::mcuIgnoredMarker()
{
    QFETCH(bool, marker);

    Frame frame;
    if (marker) {
        // An empty file will do, as its presence is the marker. It has to be there before the
        // machine is built.
        writeFile(frame.root.file("/config/mcu_ignored"), "");
        QTest::ignoreMessage(QtWarningMsg, "MainStatemachine(): MCU will be ignored");
    }
    MS* ms = frame.construct();
    QCOMPARE(ms->isMcuIgnored(), marker);
    // Without the MCU its identity counts as collected.
    QCOMPARE(ms->deviceInfoCollector()->mcuInfosCollected(), marker);

    // Read once at construction only.
    QFile::remove(frame.root.file("/config/mcu_ignored"));
    // In the row without a marker the removal above finds nothing to remove, and the answer has to
    // stay false just the same.
    QCOMPARE(ms->isMcuIgnored(), marker);
}

void TestComposition::pathHelpers()
{
    TestRoot root;
    // The static helpers work without a machine: the root path is that of the TestRoot alive at
    // the moment.
    QCOMPARE(MS::rootPath(), root.path());
    QVERIFY(QFileInfo(root.file("/config")).isDir());

    const QString file = root.file("/a/b/c/file.txt");
    // Takes the path of a file but creates just the directories above it. The second call below
    // finds them in place and has to succeed too.
    QVERIFY(MS::ensureExistingDirectory(file));
    QVERIFY(QFileInfo(root.file("/a/b/c")).isDir());
    QVERIFY(!QFile::exists(file));
    QVERIFY(MS::ensureExistingDirectory(file));
}

// Measures forwarded input by its effect on two timers, auto-logout and standby: an event that
// counts as use by a person starts both again. A mouse press and the end of a touch count; a mouse
// move and the begin of a touch do not.
void TestComposition::quickViewForwardsInput()
{
    Frame frame;
    ZyrQuickView view;
    QCOMPARE(view.flags() & Qt::Dialog, Qt::Dialog);
    QCOMPARE(view.color(), QColor(Qt::black));

    MS::Intervals intervals = Frame::shortIntervals();
    intervals.autoLogoutMs = 2000;
    frame.machine.reset(new MS(view.engine()));
    MS* ms = frame.machine.get();
    // Both sets of intervals are in place before waitForStartup() lets the event loop run.
    ms->setIntervals(intervals);
    ms->swUpdateController()->setIntervals(Frame::shortSwUpdateIntervals());
    QVERIFY(frame.waitForStartup());
    ms->settingsSerializer()->setCurrentLoggedInUserRole(ZyrGlobals::Technician);
    StandbyController* standby = ms->standbyController();
    standby->setTimeBase(200, 10);
    standby->prelongStandbyTrigger();

    // sendEvent() delivers the event before it returns, so the timers can be checked on the next
    // line.
    auto press = [&view] {
        QMouseEvent e(QEvent::MouseButtonPress, QPointF(10, 10), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&view, &e);
    };
    auto move = [&view] {
        QMouseEvent e(QEvent::MouseMove, QPointF(20, 20), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&view, &e);
    };
    QTouchDevice* device = QTest::createTouchDevice();
    auto touch = [&view, device](QEvent::Type type) {
        QTouchEvent::TouchPoint point(1);
        point.setState(type == QEvent::TouchEnd ? Qt::TouchPointReleased : Qt::TouchPointPressed);
        point.setPos(QPointF(10, 10));
        QTouchEvent e(type, device, Qt::NoModifier,
                      type == QEvent::TouchEnd ? Qt::TouchPointReleased : Qt::TouchPointPressed, { point });
        QCoreApplication::sendEvent(&view, &e);
    };
    auto bothHalfExpired = [ms, standby] {
        return ms->autoLogoutTimer().remainingTime() < 1200 && standby->standbyTimer().remainingTime() < 1200;
    };
    // A running timer only counts down, so more than 1600 ms left after less than 1200 ms proves a
    // restart. With the auto-logout of 2000 ms this leaves 400 ms between the event and the check,
    // and the gap between the two limits keeps a slow run from being mistaken for a restart.
    auto bothRearmed = [ms, standby] {
        return ms->autoLogoutTimer().remainingTime() > 1600 && standby->standbyTimer().remainingTime() > 1600;
    };

    // Before the state machine is handed over nothing is forwarded.
    ZYR_TRY_VERIFY(bothHalfExpired(), 10000);
    press();
    QVERIFY(!bothRearmed());

    view.setMainStatemachine(ms);
    move();
    touch(QEvent::TouchBegin);
    QVERIFY(!bothRearmed());
    press();
    QVERIFY(bothRearmed());

    // The timers have to run down again first; otherwise the restart by the mouse press would
    // still satisfy the check after the touch.
    ZYR_TRY_VERIFY(bothHalfExpired(), 10000);
    touch(QEvent::TouchEnd);
    QVERIFY(bothRearmed());
}

void TestComposition::grindControllerSeesFrame()
{
    Frame frame;
    MS* ms = frame.start();
    QVERIFY(ms);
    // Drives the control's running state and the main state directly, to see that the grind
    // controller of the built machine takes both into account.
    GrindController* grind = ms->grindController();

    // A running AGSA refuses a new grind; its start alone blocks no motor (a purge grinds
    // while it runs), and its end leaves the motor free.
    ms->agsaControl()->processRunningChanged(true);
    QVERIFY(!grind->isMotorBlocked());
    QVERIFY(!grind->isGrindingAllowed());
    ms->agsaControl()->processRunningChanged(false);
    QVERIFY(!grind->isMotorBlocked());

    // No grind outside the grinding modes; in time mode the configuration goes out first.
    QVERIFY(ms->activateZyrMainstate(MS::ZYR_SETTINGS_MODE));
    grind->startGrind();
    QVERIFY(!grind->isGrindRunning());
    QVERIFY(ms->activateZyrMainstate(MS::ZYR_TIME_MODE));
    grind->startGrind();
    // Checked right after the call: the first step of a grind is sending the configuration, not
    // turning the motor.
    QCOMPARE(grind->grindState(), GrindController::McuConfigSent);
    // A change of mode ends it.
    QVERIFY(ms->activateZyrMainstate(MS::ZYR_LIBRARY_MODE));
    // Compares by the order of the enum's values, so the post-run state and those declared after
    // it all count as an ended grind. Reordering the enum would change what this line accepts.
    QVERIFY(grind->grindState() >= GrindController::PostRunMotorWatchdog);
}

// Supplies main() with the application object that the view, the timers and the event loop need.
// The moc include below it is required because the Q_OBJECT class is declared in this source file
// and not in a header.
QTEST_MAIN(TestComposition)
#include "tst_composition.moc"
