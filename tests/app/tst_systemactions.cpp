#include "AppTestSupport.h"

#include "DddCouple.h"
#include "DddDriver.h"
#include "BoardSimulator.h"
#include "SimMcuTunnel.h"
#include "EspDriver.h"
#include "EspMcuDriver.h"
#include "EspProtocolStack.h"
#include "EspSwUpdateDriver.h"
#include "McuDriver.h"
#include "NotificationCenter.h"
#include "RecipeControl.h"
#include "SettingsSerializer.h"
#include "SettingsStatemachine.h"
#include "SqliteInterface.h"
#include "StandbyController.h"
#include "SwUpdateController.h"

#include <QSignalSpy>
#include <QElapsedTimer>
#include <QtTest>

using namespace AppTest;
using MS = MainStatemachine;
using NT = ZyrSqliteTypes;

class TestSystemActions : public QObject
{
    Q_OBJECT

private slots:
    void recoverActionQueueOrder();
    void recoverActionWaitsForPopup();
    void tryRecoverOnLinkFailures_data();
    void tryRecoverOnLinkFailures();
    void tryRecoverOnFailedSettingsSave();
    void factoryReset();
    void factoryResetKeepsClassicSpeed();
    void factoryResetReportsFailedSave();
    void factoryResetWithHangingSplashScript();
    void testStepSwitchesOnce();
    void testStepRefusedDuringUpdateOrGrind();
    void hostInfoAtLinkUp_data();
    void hostInfoAtLinkUp();
    void dddCalibration();
    void autoLogout();
    void systemSetupOpen();
    void firstBootChecks_data();
    void firstBootChecks();
    void lateInitReportsSensors();
    void minuteCounters();
    void teardownRecordsNoLinkFailure();
};

// A fresh root raises its first-start pop-ups (new database, settings defaults); the user
// acknowledges them before anything else.
static void acknowledgeAll(MS* ms)
{
    while (Notification* active = ms->notificationCenter()->activeNotification())
        active->activateAcknowledge();
}

// Link supervision shortened: ping every 50 ms, dead after 300 ms, alive announced after 50 ms.
static void shortenEspLink(MS* ms)
{
    EspProtocolStack* stack = ms->espDriver()->protocolStack();
    stack->setPingInterval(50);
    stack->setAliveTimeout(300);
    stack->setAliveDelay(50);
}

static Notification* listed(MS* ms, NT::SqliteNotificationType type)
{
    const QList<Notification*>& list = ms->notificationCenter()->notifications();
    for (Notification* n : list)
        if (n->typeId() == type)
            return n;
    return nullptr;
}

void TestSystemActions::recoverActionQueueOrder()
{
    Frame frame;
    MS* ms = frame.start();
    QVERIFY(ms);
    acknowledgeAll(ms);
    SettingsStatemachine* menu = ms->settingsStatemachine();
    NotificationCenter* centre = ms->notificationCenter();

    // A pop-up holds the queue back while three recover actions come in.
    centre->raiseNotification(NT::SqliteNotificationType_GRINDER_CHAMBER_OPENED);
    QVERIFY(centre->isAnyActive());
    ms->processRecoverAction(NT::SqliteNotificationType_ESP_INTERFACE_FAILED);
    ms->processRecoverAction(NT::SqliteNotificationType_SYSTEM_TIME_LOST);
    ms->processRecoverAction(NT::SqliteNotificationType_SAVE_SETTINGS_FAILED);
    QCOMPARE(ms->recoverActionQueue().size(), 3);
    QCOMPARE(ms->espDriver()->swUpdateDriver()->sendTransactionId(), 0);

    // Acknowledging the pop-up lets the queue run: the ESP restart, then the date page.
    listed(ms, NT::SqliteNotificationType_GRINDER_CHAMBER_OPENED)->activateAcknowledge();
    QCOMPARE(ms->espDriver()->swUpdateDriver()->sendCmd(), ZyrProtocol::Payload::SwUpdateCmd::Restart);
    QCOMPARE(ms->espDriver()->swUpdateDriver()->sendTransactionId(), 1);
    QCOMPARE(ms->zyrMainstate(), MS::ZYR_SETTINGS_MODE);
    QCOMPARE(menu->settingsState(), SettingsStatemachine::SETTING_SYSTEM_DATE);
    // Nobody is logged in: the recover path opens the date page all the same.
    QCOMPARE(ms->settingsSerializer()->currentLoggedInUserRole(), ZyrGlobals::NoRole);
    QCOMPARE(menu->history().mid(menu->history().size() - 2),
             QVector<SettingsStatemachine::SettingsState>(
                 { SettingsStatemachine::SETTING_MAIN, SettingsStatemachine::SETTING_SYSTEM }));
    // The time page waits behind the settings save.
    QCOMPARE(ms->recoverActionQueue(),
             (QList<QPair<NT::SqliteNotificationType, int>>({ { NT::SqliteNotificationType_SAVE_SETTINGS_FAILED, 0 },
                                                              { NT::SqliteNotificationType_SYSTEM_TIME_LOST, 1 } })));

    // Leaving the date page: the save runs, then the time page opens below the system page.
    QTest::ignoreMessage(QtInfoMsg, "SettingsSerializer::saveSettings() called!");
    menu->back();
    QCOMPARE(menu->settingsState(), SettingsStatemachine::SETTING_SYSTEM_TIME);
    QVERIFY(ms->recoverActionQueue().isEmpty());
    QCOMPARE(menu->history().mid(menu->history().size() - 2),
             QVector<SettingsStatemachine::SettingsState>(
                 { SettingsStatemachine::SETTING_MAIN, SettingsStatemachine::SETTING_SYSTEM }));

    // A further back navigation only returns to the system page.
    menu->back();
    QCOMPARE(menu->settingsState(), SettingsStatemachine::SETTING_SYSTEM);
    QVERIFY(ms->recoverActionQueue().isEmpty());
}

void TestSystemActions::recoverActionWaitsForPopup()
{
    Frame frame;
    MS* ms = frame.start();
    QVERIFY(ms);
    acknowledgeAll(ms);
    NotificationCenter* centre = ms->notificationCenter();
    McuDriver* mcu = ms->espDriver()->espMcuDriver()->mcuDriver();

    QSignalSpy reset(mcu, &McuDriver::msgResetFinished);
    centre->raiseNotification(NT::SqliteNotificationType_MCU_INTERFACE_FAILED);
    centre->raiseNotification(NT::SqliteNotificationType_HOPPER_DISMOUNTED);
    // The newest error is the pop-up; "Try Recover" is offered on the MCU entry in the list.
    Notification* mcuEntry = listed(ms, NT::SqliteNotificationType_MCU_INTERFACE_FAILED);
    QCOMPARE(mcuEntry->property("cancelLabel").toString(), QStringLiteral("Try Recover"));
    mcuEntry->activateCancel();
    QCOMPARE(reset.count(), 0);
    QCOMPARE(ms->recoverActionQueue().size(), 1);

    // The reset message is queued on the MCU link (closed here, so it fails at once).
    listed(ms, NT::SqliteNotificationType_HOPPER_DISMOUNTED)->activateCancel();
    ZYR_TRY_VERIFY(reset.count() >= 1, 10000);
    QCOMPARE(reset.count(), 1);
    QVERIFY(ms->recoverActionQueue().isEmpty());
}

void TestSystemActions::tryRecoverOnLinkFailures_data()
{
    QTest::addColumn<bool>("esp");
    QTest::newRow("ESP link") << true;
    QTest::newRow("MCU link") << false;
}

void TestSystemActions::tryRecoverOnLinkFailures()
{
    QFETCH(bool, esp);

    Frame frame;
    BoardSimulator board;
    QVERIFY(board.open());
    MS* ms = frame.start();
    QVERIFY(ms);
    EspDriver* espDriver = ms->espDriver();
    McuDriver* mcu = espDriver->espMcuDriver()->mcuDriver();
    QSignalSpy reset(mcu, &McuDriver::msgResetFinished);
    const NT::SqliteNotificationType type
        = esp ? NT::SqliteNotificationType_ESP_INTERFACE_FAILED : NT::SqliteNotificationType_MCU_INTERFACE_FAILED;

    // The link goes down; its notification pops up.
    if (esp) {
        shortenEspLink(ms);
        ms->setSerialPort(board.portName());
        ZYR_TRY_VERIFY(espDriver->isConnected(), 10000);
        board.esp()->setPongsEnabled(false);
        ZYR_TRY_VERIFY(ms->notificationCenter()->isListed(type), 10000);
    } else {
        emit mcu->mcuAliveChanged(false);
    }
    acknowledgeAll(ms);
    Notification* entry = listed(ms, type);
    QVERIFY(entry);
    entry->activateCancel();

    if (esp)
        QCOMPARE(espDriver->swUpdateDriver()->sendCmd(), ZyrProtocol::Payload::SwUpdateCmd::Restart);
    else
        ZYR_TRY_VERIFY(reset.count() == 1, 10000);
    // The restart is no proof of a working link: the notification stays until it is alive.
    QVERIFY(ms->notificationCenter()->isListed(type));

    if (esp) {
        board.esp()->setPongsEnabled(true);
        ZYR_TRY_VERIFY(!ms->notificationCenter()->isListed(type), 10000);
    } else {
        emit mcu->mcuAliveChanged(true);
        QVERIFY(!ms->notificationCenter()->isListed(type));
    }
}

void TestSystemActions::tryRecoverOnFailedSettingsSave()
{
    Frame frame;
    MS* ms = frame.start();
    QVERIFY(ms);
    acknowledgeAll(ms);
    const auto type = NT::SqliteNotificationType_SAVE_SETTINGS_FAILED;
    const QString settingsFile = frame.root.file(QStringLiteral("/config/ZyrSettings.json"));

    // The settings file cannot be written: a directory stands in its place.
    QVERIFY(QFile::remove(settingsFile));
    QVERIFY(QDir().mkpath(settingsFile));
    QVERIFY(!ms->settingsSerializer()->saveSettings());
    QVERIFY(ms->notificationCenter()->isListed(type));

    // Recovering while the cause lasts keeps the notification.
    listed(ms, type)->activateCancel();
    QVERIFY(ms->notificationCenter()->isListed(type));

    // Once the cause is gone a recovery saves and the store removes its notification.
    QVERIFY(QDir(settingsFile).removeRecursively());
    listed(ms, type)->activateCancel();
    QVERIFY(!ms->notificationCenter()->isListed(type));
    QVERIFY(QFileInfo(settingsFile).isFile());
}

void TestSystemActions::factoryReset()
{
    Frame frame;
    MS* ms = frame.start();
    QVERIFY(ms);
    QVERIFY(ms->activateZyrMainstate(MS::ZYR_TIME_MODE));
    ms->recipeControl()->setCurrentTimeRecipeIndex(3);
    QVERIFY(frame.waitForSyncs(1));
    writeFile(frame.root.file(QStringLiteral("/config/custom-splash-screen")), "PNG");
    ms->settingsSerializer()->setDisplayBrightness(3);
    QVERIFY(ms->settingsSerializer()->saveSettings());
    QVERIFY(ms->activateZyrMainstate(MS::ZYR_SETTINGS_MODE));
    CallTrace::trace().clear();

    QVERIFY(ms->doFactoryReset());

    QCOMPARE(ms->settingsSerializer()->displayBrightness(), 10);
    // The six seeded time recipes give way to the three factory ones.
    QCOMPARE(ms->recipeControl()->currentTimeRecipeCount(), 3);
    QCOMPARE(ms->recipeControl()->currentTimeRecipeIndex(), 0);
    const QJsonObject state = readJson(frame.lastStateFile());
    QCOMPARE(state.value("State").toInt(), 1);
    QCOMPARE(state.value("StateTimeRecipe").toInt(), 0);
    QVERIFY(!QFile::exists(frame.root.file(QStringLiteral("/config/custom-splash-screen"))));
    // The script runs beside the GUI thread: its call is logged a moment later.
    QTRY_COMPARE_WITH_TIMEOUT(countCalls(frame.root, QStringLiteral("S01splashscreen restart")), 1, 10000);
    // The mode stays: the reset screen asks for classic mode itself.
    QCOMPARE(ms->zyrMainstate(), MS::ZYR_SETTINGS_MODE);

    QCOMPARE(frame.query(QStringLiteral("SELECT count(*) FROM events WHERE event_type_id = 16;")), QStringLiteral("1"));
}

// The reset gives the classic speed no value of its own: classic mode keeps the speed it took
// over from the bean used last, shown at once after the reset and again after a restart.
void TestSystemActions::factoryResetKeepsClassicSpeed()
{
    Frame frame;
    MS* ms = frame.start();
    QVERIFY(ms);
    acknowledgeAll(ms);
    RecipeControl* recipes = ms->recipeControl();
    QVERIFY(ms->activateZyrMainstate(MS::ZYR_LIBRARY_MODE));
    recipes->setCurrentLibraryRecipeIndex(0);
    LibraryRecipe* bean = recipes->currentLibraryRecipe();
    QVERIFY(bean);
    recipes->editLibraryRecipe(bean, bean->beanName(), bean->grindingSize(), 1400);
    QVERIFY(ms->activateZyrMainstate(MS::ZYR_SETTINGS_MODE));
    QCOMPARE(recipes->classicModeMotorSpeed(), 1400);

    QVERIFY(ms->doFactoryReset());
    QVERIFY(ms->activateZyrMainstate(MS::ZYR_CLASSIC_MODE));
    QCOMPARE(recipes->currentMotorSpeed(), 1400);

    frame.machine.reset();
    ms = frame.start();
    QVERIFY(ms);
    QCOMPARE(ms->zyrMainstate(), MS::ZYR_CLASSIC_MODE);
    QCOMPARE(ms->recipeControl()->currentMotorSpeed(), 1400);
}

// A reset whose settings cannot be written must not be reported as done.
void TestSystemActions::factoryResetReportsFailedSave()
{
    Frame frame;
    MS* ms = frame.start();
    QVERIFY(ms);
    acknowledgeAll(ms);
    const QString settingsFile = frame.root.file(QStringLiteral("/config/ZyrSettings.json"));
    QVERIFY(QFile::remove(settingsFile));
    QVERIFY(QDir().mkpath(settingsFile));

    QVERIFY(!ms->doFactoryReset());
    QVERIFY(ms->notificationCenter()->isListed(NT::SqliteNotificationType_SAVE_SETTINGS_FAILED));
}

void TestSystemActions::factoryResetWithHangingSplashScript()
{
    Frame frame;
    MS::Intervals intervals = Frame::shortIntervals();
    intervals.splashScriptTimeoutMs = 300;
    MS* ms = frame.start(intervals);
    QVERIFY(ms);
    frame.root.installStub(QStringLiteral("S01splashscreen"), QStringLiteral("exec sleep 30"));

    QElapsedTimer elapsed;
    elapsed.start();
    ms->doFactoryReset();
    QVERIFY(elapsed.elapsed() < 10000);

    // The event is written whatever the script did.
    QCOMPARE(frame.query(QStringLiteral("SELECT count(*) FROM events WHERE event_type_id = 16;")), QStringLiteral("1"));
}

void TestSystemActions::testStepSwitchesOnce()
{
    Frame frame;
    MS* ms = frame.start();
    QVERIFY(ms);
    McuDriver* mcu = ms->espDriver()->espMcuDriver()->mcuDriver();

    // The test client repeats the step until the program is gone.
    for (int i = 0; i < 3; ++i)
        emit mcu->ktestStepReceived(UpppMcu::TestStepSwitchToKtest);
    ZYR_TRY_VERIFY(countCalls(frame.root, QStringLiteral("switchKtestApp.sh")) >= 1, 10000);
    QCOMPARE(countCalls(frame.root, QStringLiteral("switchKtestApp.sh")), 1);
}

void TestSystemActions::testStepRefusedDuringUpdateOrGrind()
{
    Frame frame;
    MS* ms = frame.construct();
    McuDriver* mcu = ms->espDriver()->espMcuDriver()->mcuDriver();

    // The start-up check has not ended yet: no switch.
    QVERIFY(!ms->swUpdateController()->isIdle());
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("switch refused"));
    emit mcu->ktestStepReceived(UpppMcu::TestStepSwitchToKtest);

    QVERIFY(frame.waitForStartup());
    // A refused step is no switch: the next one after the check goes through.
    emit mcu->ktestStepReceived(UpppMcu::TestStepSwitchToKtest);
    ZYR_TRY_VERIFY(countCalls(frame.root, QStringLiteral("switchKtestApp.sh")) == 1, 10000);
}

void TestSystemActions::hostInfoAtLinkUp_data()
{
    QTest::addColumn<QByteArray>("sernr");
    QTest::addColumn<QString>("hostName");
    QTest::addColumn<QString>("serialNo");

    QTest::newRow("serial") << QByteArray("AB:12:CD") << "qo-sivra-ab12cd"
                            << "AB12CD";
    QTest::newRow("empty serial") << QByteArray("") << "qo-sivra"
                                  << "";
    QTest::newRow("serial reported as Invalid") << QByteArray("Invalid") << "qo-sivra-invalid"
                                                << "Invalid";
}

void TestSystemActions::hostInfoAtLinkUp()
{
    QFETCH(QByteArray, sernr);
    QFETCH(QString, hostName);
    QFETCH(QString, serialNo);

    Frame frame;
    writeBoard(frame.root, "P01Q", "2", sernr);
    writeFile(frame.root.file(QStringLiteral("/usr/local/bin/QAL-ZYR-S01-Version.json")),
              "{\"VERSION_NO\": \"2.4.1\", \"BUILD_NO\": \"77\", \"VERSION_DATE\": \"01.02.2026\"}");
    BoardSimulator board;
    QVERIFY(board.open());
    MS* ms = frame.start();
    QVERIFY(ms);
    QCOMPARE(ms->hostName(), hostName);
    using PayloadType = ZyrProtocol::Payload::PayloadType;

    shortenEspLink(ms);
    ms->setSerialPort(board.portName());
    ZYR_TRY_VERIFY(board.esp()->receivedFrames(PayloadType::HostInfo).size() == 1, 10000);
    const EspBoardSim::Frame first = board.esp()->receivedFrames(PayloadType::HostInfo).first();
    QCOMPARE(first.driverId, ZyrProtocol::DriverId::Broadcast);
    QCOMPARE(first.repeatCounter, quint8(0));
    const auto* info = first.as<ZyrProtocol::Payload::HostInfo>();
    QVERIFY(info);
    QCOMPARE(QString::fromUtf8(info->hostName().value()), hostName);
    QCOMPARE(QString::fromUtf8(info->serialNo().value()), serialNo);
    QCOMPARE(QString::fromUtf8(info->firmwareVersionNo().value()), QStringLiteral("2.4.1"));
    // The notification centre saw the link come up first.
    QVERIFY(!ms->notificationCenter()->isListed(NT::SqliteNotificationType_ESP_INTERFACE_FAILED));

    // Sent again at the next link-up, once.
    board.esp()->setPongsEnabled(false);
    ZYR_TRY_VERIFY(!ms->espDriver()->isConnected(), 10000);
    board.esp()->setPongsEnabled(true);
    ZYR_TRY_VERIFY(board.esp()->receivedFrames(PayloadType::HostInfo).size() == 2, 10000);
    QVERIFY(board.esp()->receivedFrames(PayloadType::HostInfo).last().msgCounter > first.msgCounter);
}

void TestSystemActions::dddCalibration()
{
    Frame frame;
    MS* ms = frame.start();
    QVERIFY(ms);
    ms->dddCoarseDriver()->setCalibrationAngle10thDeg(1234);
    ms->dddFineDriver()->setCalibrationAngle10thDeg(567);

    emit ms->dddCouple()->dddCalibrated();

    QCOMPARE(ms->settingsSerializer()->ddd1CalibrationAngle10thDeg(), 1234);
    QCOMPARE(ms->settingsSerializer()->ddd2CalibrationAngleq10thDeg(), 567);
    const QJsonObject settings = readJson(frame.root.file(QStringLiteral("/config/ZyrSettings.json")));
    QCOMPARE(settings.value("ddd1CalibrationAngleDeg").toInt(), 1234);
    QCOMPARE(settings.value("ddd2CalibrationAngleDeg").toInt(), 567);
    QCOMPARE(frame.query(QStringLiteral("SELECT context FROM events WHERE event_type_id = 13;")),
             QStringLiteral("1:567/2:1234"));
}

void TestSystemActions::autoLogout()
{
    Frame frame;
    MS::Intervals intervals = Frame::shortIntervals();
    intervals.autoLogoutMs = 400;
    MS* ms = frame.start(intervals);
    QVERIFY(ms);
    SettingsSerializer* settings = ms->settingsSerializer();

    // Store owner with auto-logout disabled: never logged out.
    settings->setUserAutoLogoutEnable(false);
    settings->setCurrentLoggedInUserRole(ZyrGlobals::StoreOwner);
    QVERIFY(!ms->autoLogoutTimer().isActive());
    settings->setUserAutoLogoutEnable(true);
    QVERIFY(ms->autoLogoutTimer().isActive());

    // A technician: a touch late in the interval postpones the logout to a full interval after
    // it. A machine that stalls past the logout before the touch tries again.
    QTest::ignoreMessage(QtInfoMsg, "MainStatemachine: automatic logout");
    for (int attempt = 0; attempt < 5; ++attempt) {
        settings->setCurrentLoggedInUserRole(ZyrGlobals::Technician);
        ZYR_TRY_VERIFY(ms->autoLogoutTimer().remainingTime() < 200, 10000);
        if (settings->currentLoggedInUserRole() == ZyrGlobals::Technician)
            break;
        QTest::ignoreMessage(QtInfoMsg, "MainStatemachine: automatic logout");
    }
    QCOMPARE(settings->currentLoggedInUserRole(), ZyrGlobals::Technician);
    QElapsedTimer sinceTouch;
    sinceTouch.start();
    ms->processUserInput();
    ZYR_TRY_VERIFY(settings->currentLoggedInUserRole() == ZyrGlobals::NoRole, 10000);
    QVERIFY2(sinceTouch.elapsed() >= 300, qPrintable(QString::number(sinceTouch.elapsed())));
    QVERIFY(!ms->autoLogoutTimer().isActive());

    // Without a role a touch arms nothing.
    ms->processUserInput();
    QVERIFY(!ms->autoLogoutTimer().isActive());
}

void TestSystemActions::systemSetupOpen()
{
    Frame frame;
    MS* ms = frame.start();
    QVERIFY(ms);
    QSignalSpy changed(ms, &MS::systemSetupOpenChanged);
    ms->settingsSerializer()->setCurrentLoggedInUserRole(ZyrGlobals::Technician);
    QVERIFY(ms->autoLogoutTimer().isActive());

    ms->setProperty("systemSetupOpen", true);
    QCOMPARE(changed.count(), 1);
    QVERIFY(!ms->autoLogoutTimer().isActive());
    QVERIFY(ms->notificationCenter()->suppressNotifications());
    QVERIFY(ms->standbyController()->suppressSettingsModeExitTimer());
    ms->setSystemSetupOpen(true);
    QCOMPARE(changed.count(), 1);

    ms->setSystemSetupOpen(false);
    QCOMPARE(changed.count(), 2);
    QVERIFY(ms->autoLogoutTimer().isActive());
    QVERIFY(!ms->notificationCenter()->suppressNotifications());
    QVERIFY(!ms->standbyController()->suppressSettingsModeExitTimer());
}

void TestSystemActions::firstBootChecks_data()
{
    QTest::addColumn<qint64>("clock");
    QTest::addColumn<bool>("initialSetupDone");
    QTest::addColumn<bool>("timeLost");

    QTest::newRow("1970, set up") << qint64(0) << true << true;
    QTest::newRow("30 days after the epoch, set up") << qint64(2591999) << true << true;
    QTest::newRow("31 days after the epoch, set up") << qint64(2592000) << true << false;
    QTest::newRow("1970, not set up") << qint64(0) << false << false;
    QTest::newRow("today, set up") << QDateTime::currentSecsSinceEpoch() << true << false;
}

void TestSystemActions::firstBootChecks()
{
    QFETCH(qint64, clock);
    QFETCH(bool, initialSetupDone);
    QFETCH(bool, timeLost);

    Frame frame;
    MS* ms = frame.construct();
    ms->setClock([clock] { return clock; });
    ms->settingsSerializer()->setInitialSetupDone(initialSetupDone);
    // Disc lifetime of one hour, already used up.
    ms->settingsSerializer()->setDiscUsageMaxHours(1);
    ms->sqliteInterface()->addDeltaToCounter(NT::SqliteCounter_DISC_USAGE_TIME, 3600 * 100);
    QVERIFY(ms->sqliteInterface()->flushBufferFile());
    QVERIFY(frame.waitForStartup());

    auto count = [ms](NT::SqliteNotificationType type) {
        int n = 0;
        for (Notification* entry : ms->notificationCenter()->notifications())
            n += entry->typeId() == type;
        return n;
    };
    QCOMPARE(count(NT::SqliteNotificationType_SYSTEM_TIME_LOST), timeLost ? 1 : 0);
    QCOMPARE(count(NT::SqliteNotificationType_CHANGE_DISCS_INFO), 1);

    // Only after the first end of the check.
    emit ms->swUpdateController()->swUpdateStopped();
    QCOMPARE(count(NT::SqliteNotificationType_SYSTEM_TIME_LOST), timeLost ? 1 : 0);
    QCOMPARE(count(NT::SqliteNotificationType_CHANGE_DISCS_INFO), 1);
}

void TestSystemActions::lateInitReportsSensors()
{
    Frame frame;
    MS* ms = frame.start();
    QVERIFY(ms);
    // Both stand-in sensors report failed from the start, before anything was wired.
    QVERIFY(!ms->notificationCenter()->isListed(NT::SqliteNotificationType_DDD1_FAILED));
    QSignalSpy coupleFailed(ms->dddCouple(), &DddCouple::failedChanged);

    QTest::ignoreMessage(QtInfoMsg, "MainStatemachine::lateInit()");
    ms->lateInit();
    ZYR_TRY_VERIFY(coupleFailed.count() >= 1, 10000);
    QCOMPARE(coupleFailed.first().first().toBool(), true);
    QVERIFY(ms->notificationCenter()->isListed(NT::SqliteNotificationType_DDD1_FAILED));
    QVERIFY(ms->notificationCenter()->isListed(NT::SqliteNotificationType_DDD2_FAILED));

    // From then on the sensors report themselves.
    ms->dddFineDriver()->setFailed(false);
    QVERIFY(!ms->notificationCenter()->isListed(NT::SqliteNotificationType_DDD2_FAILED));
    QVERIFY(ms->notificationCenter()->isListed(NT::SqliteNotificationType_DDD1_FAILED));
}

void TestSystemActions::minuteCounters()
{
    Frame frame;
    MS::Intervals intervals = Frame::shortIntervals();
    intervals.systemOnMs = 30;
    intervals.standbyMinuteMs = 30;
    MS* ms = frame.start(intervals);
    QVERIFY(ms);
    QVERIFY(ms->systemOnTimer().isActive());
    QVERIFY(!ms->standbyMinuteTimer().isActive());

    auto counter = [ms](NT::SqliteCounters which) {
        ms->sqliteInterface()->flushBufferFile();
        unsigned int value = 0;
        ms->sqliteInterface()->queryCounter(which, value);
        return value;
    };
    ZYR_TRY_VERIFY(counter(NT::SqliteCounter_SYSTEM_ON_TIME) >= 120, 10000);
    QCOMPARE(counter(NT::SqliteCounter_STANDBY_TIME), 0u);

    emit ms->standbyController()->standbyChanged(true);
    QVERIFY(ms->standbyMinuteTimer().isActive());
    ZYR_TRY_VERIFY(counter(NT::SqliteCounter_STANDBY_TIME) >= 60, 10000);
    emit ms->standbyController()->standbyChanged(false);
    QVERIFY(!ms->standbyMinuteTimer().isActive());
    // The system-on counter goes on in every state.
    QVERIFY(ms->systemOnTimer().isActive());
}

void TestSystemActions::teardownRecordsNoLinkFailure()
{
    Frame frame;
    BoardSimulator board;
    QVERIFY(board.open());
    board.setMcu(std::make_unique<SimMcuTunnel>(board.esp()));
    MS* ms = frame.start();
    QVERIFY(ms);
    shortenEspLink(ms);
    McuDriver* mcu = ms->espDriver()->espMcuDriver()->mcuDriver();
    mcu->setHmiStatusInterval(50);
    ms->setSerialPort(board.portName());
    ZYR_TRY_VERIFY(ms->espDriver()->isConnected() && mcu->isMcuAlive(), 10000);

    // Taking the program down closes both links: no failure to show or to record.
    QList<int> raised;
    NotificationCenter* centre = ms->notificationCenter();
    connect(centre, &NotificationCenter::notificationListChanged, this, [centre, &raised] {
        for (Notification* entry : centre->notifications())
            raised << entry->typeId();
    });
    frame.machine.reset();
    QVERIFY(!raised.contains(NT::SqliteNotificationType_MCU_INTERFACE_FAILED));
    QVERIFY(!raised.contains(NT::SqliteNotificationType_ESP_INTERFACE_FAILED));
}

QTEST_MAIN(TestSystemActions)
#include "tst_systemactions.moc"
