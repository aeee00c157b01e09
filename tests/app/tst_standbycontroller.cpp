/*
 * Tests when the screen dims, when the device goes to standby and when settings mode is left for
 * lack of input. Each test runs on a fresh root and settings store, and the controller is built by
 * makeController, which shortens its time base and wires it to the settings signals. The
 * controller asks for the current mode through a callback that returns m_mode, so a test changes
 * mode by assigning that field. Indexes are normally set before the controller is made, so that it
 * starts with the wanted intervals.
 */
#include "EventWait.h"
#include "MainStatemachine.h"
#include "SettingsSerializer.h"
#include "StandbyController.h"
#include "TestRoot.h"

#include <QSignalSpy>
#include <QtTest>

// Minutes and seconds of the configured times are shortened: 1 min = MsPerMinute ms.
static const int MsPerMinute = 40;
// The settings exit time counts in seconds: the shortest choice of 30 s becomes 60 ms, the longest
// of 1800 s becomes 3600 ms.
static const int MsPerSecond = 2;

class TestStandbyController : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void intervalsFromSettings_data();
    void intervalsFromSettings();
    void settingsExitIntervalsFromSettings_data();
    void settingsExitIntervalsFromSettings();
    void dimsThenSleepsInSignalOrder();
    void wakeUpEndsDimmingAndStandby();
    void wakeUpWhileAwakeEmitsNothing();
    void userInputRearmsWithoutWaking();
    void noTimerRunsDuringUpdate();
    void settingsModeExitTimeout_data();
    void settingsModeExitTimeout();
    void standbyIndexChangedWhileDimmed();

private:
    StandbyController* makeController();
    StandbyController* makeDimmedController();

    TestRoot* m_root = nullptr;
    SettingsSerializer* m_settings = nullptr;
    // Owned by the test and deleted in cleanup. makeController overwrites it without deleting, so
    // a second controller in one test needs the first one deleted beforehand.
    StandbyController* m_standby = nullptr;
    MainStatemachine::ZyrMainstates m_mode = MainStatemachine::ZYR_CLASSIC_MODE;
};

// Runs before each test and each data row, so that no index or mode carries over from one to the
// next.
void TestStandbyController::init()
{
    m_root = new TestRoot;
    QVERIFY(m_root->isValid());
    m_settings = new SettingsSerializer;
    m_mode = MainStatemachine::ZYR_CLASSIC_MODE;
}

// Takes things down in the reverse order of init: the controller was given the settings pointer
// and goes before the store, the root goes last. The pointers are cleared because a later test may
// fail before it makes a controller, and deleting null does nothing.
void TestStandbyController::cleanup()
{
    delete m_standby;
    m_standby = nullptr;
    delete m_settings;
    m_settings = nullptr;
    delete m_root;
    m_root = nullptr;
}

StandbyController* TestStandbyController::makeController()
{
    m_standby = new StandbyController;
    // Comes before create, so that the timers are armed with the shortened times from the start.
    m_standby->setTimeBase(MsPerMinute, MsPerSecond);
    m_standby->create(m_settings, [this] { return m_mode; });
    connect(m_settings, &SettingsSerializer::stdbyTimeIndexChanged, m_standby,
            &StandbyController::processStandbyTimeChanged);
    connect(m_settings, &SettingsSerializer::settingsModeExitTimeIndexChanged, m_standby,
            &StandbyController::processSettingsModeExitTimeChanged);
    return m_standby;
}

// A controller seen dimmed before its standby: a machine that stalls past both proves nothing,
// and a fresh controller is tried.
StandbyController* TestStandbyController::makeDimmedController()
{
    // With index 4, as both callers set it, dimming comes after 840 ms and standby after 1200 ms,
    // which leaves 360 ms to catch the state between. Null after five misses, so callers have to
    // check.
    for (int attempt = 0; attempt < 5; ++attempt) {
        delete m_standby;
        StandbyController* standby = makeController();
        // The dimmed flag stays set in standby, so it does not tell the two states apart; the
        // second check is needed.
        if (QTest::qWaitFor([standby] { return standby->isPreStandbyDimActive(); }, 5000)
            && !standby->isStandbyActive())
            return standby;
    }
    return nullptr;
}

// The index is what the settings store holds, the minutes are what it stands for.
void TestStandbyController::intervalsFromSettings_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("standbyMinutes");

    QTest::newRow("0: 3 min") << 0 << 3;
    QTest::newRow("1: 5 min") << 1 << 5;
    QTest::newRow("2: 10 min (default)") << 2 << 10;
    QTest::newRow("3: 20 min") << 3 << 20;
    QTest::newRow("4: 30 min") << 4 << 30;
}

void TestStandbyController::intervalsFromSettings()
{
    QFETCH(int, index);
    QFETCH(int, standbyMinutes);

    m_settings->setStdbyTimeIndex(index);
    StandbyController* standby = makeController();

    // Index 2, for example, gives 10 * 40 = 400 ms for standby and 280 ms for dimming.
    QCOMPARE(standby->standbyTimer().interval(), standbyMinutes * MsPerMinute);
    // Dimming at 70 % of the standby time (42 s a minute).
    QCOMPARE(standby->dimTimer().interval(), standbyMinutes * MsPerMinute * 7 / 10);
    QVERIFY(standby->standbyTimer().isActive());
    QVERIFY(standby->dimTimer().isActive());

    // With the real time base: 10 minutes give 600 s and 420 s.
    if (index == 2) {
        // Without setTimeBase the controller counts in real minutes. Just the intervals are read,
        // so nothing waits for them, and this second controller ends with the block.
        StandbyController real;
        real.create(m_settings, [this] { return m_mode; });
        QCOMPARE(real.standbyTimer().interval(), 600000);
        QCOMPARE(real.dimTimer().interval(), 420000);
    }
}

void TestStandbyController::settingsExitIntervalsFromSettings_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("seconds");

    QTest::newRow("0") << 0 << 30;
    QTest::newRow("1") << 1 << 60;
    QTest::newRow("2") << 2 << 180;
    QTest::newRow("3") << 3 << 300;
    QTest::newRow("4 (default)") << 4 << 600;
    QTest::newRow("5") << 5 << 1200;
    QTest::newRow("6") << 6 << 1800;
}

void TestStandbyController::settingsExitIntervalsFromSettings()
{
    QFETCH(int, index);
    QFETCH(int, seconds);

    m_settings->setSettingsModeExitTimeIndex(index);
    StandbyController* standby = makeController();
    // The mode is classic here, so the timer is not running; its interval has to be right all the
    // same.
    QCOMPARE(standby->settingsExitTimer().interval(), seconds * MsPerSecond);
}

// All three signals write to one list, so their order among each other is checked, which separate
// spies would not show. Index 0 gives dimming after 84 ms and standby after 120 ms. No event loop
// runs between makeController and the connects, so no timer can fire unseen.
void TestStandbyController::dimsThenSleepsInSignalOrder()
{
    m_settings->setStdbyTimeIndex(0);
    StandbyController* standby = makeController();

    QStringList order;
    connect(standby, &StandbyController::preStandbyDimChanged, this,
            [&order](bool on) { order << QStringLiteral("dim %1").arg(on); });
    connect(standby, &StandbyController::standbyActivated, this, [&order] { order << QStringLiteral("activated"); });
    connect(standby, &StandbyController::standbyChanged, this,
            [&order](bool on) { order << QStringLiteral("standby %1").arg(on); });

    QTRY_VERIFY_WITH_TIMEOUT(standby->isStandbyActive(), TestWait::SafetyNetMs);
    QCOMPARE(order, QStringList({ "dim 1", "activated", "standby 1" }));
    // Standby does not end the dimming; both states hold until wakeUp.
    QVERIFY(standby->isPreStandbyDimActive());
    QVERIFY(!standby->dimTimer().isActive());
    QVERIFY(!standby->standbyTimer().isActive());
}

// The connects come after standby is reached, so the list holds what wakeUp emits and nothing of
// the way there. The slots are called directly, so the list is complete when wakeUp returns.
void TestStandbyController::wakeUpEndsDimmingAndStandby()
{
    m_settings->setStdbyTimeIndex(0);
    StandbyController* standby = makeController();
    QTRY_VERIFY_WITH_TIMEOUT(standby->isStandbyActive(), TestWait::SafetyNetMs);

    QStringList order;
    connect(standby, &StandbyController::preStandbyDimChanged, this,
            [&order](bool on) { order << QStringLiteral("dim %1").arg(on); });
    connect(standby, &StandbyController::standbyDeactivated, this,
            [&order] { order << QStringLiteral("deactivated"); });
    connect(standby, &StandbyController::standbyChanged, this,
            [&order](bool on) { order << QStringLiteral("standby %1").arg(on); });

    standby->wakeUp();
    QCOMPARE(order, QStringList({ "dim 0", "deactivated", "standby 0" }));
    QVERIFY(!standby->isStandbyActive());
    QVERIFY(!standby->isPreStandbyDimActive());
    QVERIFY(standby->standbyTimer().isActive());
    QVERIFY(standby->dimTimer().isActive());
}

void TestStandbyController::wakeUpWhileAwakeEmitsNothing()
{
    StandbyController* standby = makeController();
    QSignalSpy dim(standby, &StandbyController::preStandbyDimChanged);
    QSignalSpy sleep(standby, &StandbyController::standbyChanged);
    standby->wakeUp();
    QCOMPARE(dim.count(), 0);
    QCOMPARE(sleep.count(), 0);
    QVERIFY(standby->standbyTimer().isActive());
}

void TestStandbyController::userInputRearmsWithoutWaking()
{
    // Standby after 30 "minutes", dimming after 21.
    m_settings->setStdbyTimeIndex(4);
    StandbyController* standby = makeDimmedController();
    QVERIFY(standby);

    // Activity restarts both timers but leaves the screen dimmed: only wakeUp brightens it.
    standby->processUserInput();
    QVERIFY(standby->isPreStandbyDimActive());
    QVERIFY(standby->standbyTimer().isActive());
    // At the moment of dimming about 360 ms of the 1200 ms are left. More than 900 ms can
    // therefore only mean that the timer was started anew.
    QVERIFY(standby->standbyTimer().remainingTime() > 30 * MsPerMinute * 3 / 4);
    QVERIFY(standby->dimTimer().isActive());
}

void TestStandbyController::noTimerRunsDuringUpdate()
{
    // Set before the controller is made, so that create itself already has to leave the timers
    // off.
    m_mode = MainStatemachine::ZYR_SWUPDATE;
    m_settings->setStdbyTimeIndex(0);
    StandbyController* standby = makeController();
    QVERIFY(!standby->standbyTimer().isActive());
    QVERIFY(!standby->dimTimer().isActive());
    QVERIFY(!standby->settingsExitTimer().isActive());

    // Touches and wake-ups arm the timers in other modes; during an update neither may do so.
    standby->processUserInput();
    standby->wakeUp();
    QVERIFY(!standby->standbyTimer().isActive());
    QVERIFY(!standby->dimTimer().isActive());

    // Leaving the update re-arms everything.
    m_mode = MainStatemachine::ZYR_TIME_MODE;
    // Assigning m_mode sends no signal, so the controller has to be called before it looks at the
    // mode again.
    standby->prelongStandbyTrigger();
    QVERIFY(standby->standbyTimer().isActive());
    QVERIFY(standby->dimTimer().isActive());
    QTRY_VERIFY_WITH_TIMEOUT(standby->isStandbyActive(), TestWait::SafetyNetMs);
}

// The timeout is expected in settings mode alone, and there only while it is not suppressed.
void TestStandbyController::settingsModeExitTimeout_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("suppressed");
    QTest::addColumn<bool>("expectTimeout");

    QTest::newRow("settings mode") << int(MainStatemachine::ZYR_SETTINGS_MODE) << false << true;
    QTest::newRow("settings mode, system setup open") << int(MainStatemachine::ZYR_SETTINGS_MODE) << true << false;
    QTest::newRow("classic mode") << int(MainStatemachine::ZYR_CLASSIC_MODE) << false << false;
    QTest::newRow("update") << int(MainStatemachine::ZYR_SWUPDATE) << false << false;
}

void TestStandbyController::settingsModeExitTimeout()
{
    QFETCH(int, mode);
    QFETCH(bool, suppressed);
    QFETCH(bool, expectTimeout);

    m_mode = static_cast<MainStatemachine::ZyrMainstates>(mode);
    // Keeps dimming and standby, at 840 and 1200 ms, well behind the settings exit, which index 0
    // puts at 60 ms.
    m_settings->setStdbyTimeIndex(4);
    m_settings->setSettingsModeExitTimeIndex(0);
    StandbyController* standby = makeController();
    // The controller already exists in settings mode at this point, so suppressing has to stop a
    // timer that is running, not just prevent a later start.
    standby->setSuppressSettingsModeExitTimer(suppressed);
    QSignalSpy exitSpy(standby, &StandbyController::settingsModeExitTimeout);

    QCOMPARE(standby->settingsExitTimer().isActive(), expectTimeout);
    if (expectTimeout) {
        ZYR_TRY_VERIFY(exitSpy.count() >= 1, 10000);
        QCOMPARE(exitSpy.count(), 1);
    } else {
        // The timer never runs, so nothing can come.
        QCOMPARE(exitSpy.count(), 0);
    }

    // Lifting the suppression arms the timer again in settings mode.
    if (suppressed) {
        standby->setSuppressSettingsModeExitTimer(false);
        QVERIFY(standby->settingsExitTimer().isActive());
    }
}

void TestStandbyController::standbyIndexChangedWhileDimmed()
{
    m_settings->setStdbyTimeIndex(4);
    StandbyController* standby = makeDimmedController();
    QVERIFY(standby);

    // Goes through the settings signal to processStandbyTimeChanged, a direct call, so the new
    // intervals can be checked at once: 5 * 40 = 200 ms and 140 ms.
    m_settings->setStdbyTimeIndex(1);
    QCOMPARE(standby->standbyTimer().interval(), 5 * MsPerMinute);
    QCOMPARE(standby->dimTimer().interval(), 5 * MsPerMinute * 7 / 10);
    QVERIFY(standby->standbyTimer().isActive());
    // The shorter time restarts the way to standby but does not brighten the screen.
    QVERIFY(standby->isPreStandbyDimActive());
    QTRY_VERIFY_WITH_TIMEOUT(standby->isStandbyActive(), TestWait::SafetyNetMs);
    QVERIFY(standby->isPreStandbyDimActive());
}

QTEST_GUILESS_MAIN(TestStandbyController)
#include "tst_standbycontroller.moc"
