// One grind on the program's real frame, grind controller, AGSA and recipes, against the
// board and its motor controller simulated on a pseudo-terminal: under which recipe a grind
// is recorded whatever ends it, what a purge does when the user leaves it, and a motor the
// MCU still runs after a lost link.
#include "AppTestSupport.h"
#include "McuBoardLink.h"

#include "AgsaControl.h"
#include "AgsaMotionScheduler.h"
#include "BoardSimulator.h"
#include "EspBoardSim.h"
#include "EspDriver.h"
#include "EspMcuDriver.h"
#include "EspProtocolStack.h"
#include "GrindController.h"
#include "McuDriver.h"
#include "NotificationCenter.h"
#include "SettingsSerializer.h"
#include "SimMcu.h"
#include "SimMcuTunnel.h"
#include "TimeRecipe.h"

#include <QtTest>

#include <memory>

using namespace AppTest;
using MS = MainStatemachine;

namespace {

enum class StopCause { Button, Screen, PurgeEnd, AgsaFailure, ModeChange, Standby, Update };

const QString ClassicUuid = QStringLiteral("52659fdc-7f2e-4ec1-a23c-d82a0d9fbd1f");
const QString PurgeUuid = QStringLiteral("43a3a2dc-25ca-4868-ac88-590150cb599a");

} // namespace

Q_DECLARE_METATYPE(StopCause)

class TestGrindRun : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void recordedUnderStartRecipe_data();
    void recordedUnderStartRecipe();
    void leavingPurgePromptCancelsIt_data();
    void leavingPurgePromptCancelsIt();
    void stripTapKeepsRunningPurge();
    void motorStoppedAfterLinkReturns();
    void systemSetupMotorTestRuns();

private:
    MS* ms() const { return m_frame->machine.get(); }
    GrindController* grind() const { return ms()->grindController(); }
    AgsaMotionScheduler* scheduler() const { return ms()->agsaMotionScheduler(); }
    McuDriver* mcu() const { return ms()->espDriver()->espMcuDriver()->mcuDriver(); }
    SimMcu* simMcu() const { return m_tunnel->mcu(); }

    // A purge prompt for a grind size 200 finer than the discs stand.
    bool askForPurge()
    {
        setMeasuredDdd(ms(), 500);
        if (!Frame::waitFor([this] { return ms()->dddCouple()->dddValue() == 500; }))
            return false;
        scheduler()->moveDirectToDddValue(300);
        return ms()->zyrMainstate() == MS::ZYR_PURGE_MODE
            && scheduler()->agsaPurgeState() == AgsaMotionScheduler::Required;
    }

    // The AGSA finds no progress within the given check interval (the discs do not follow
    // the stepper here).
    void setAgsaProgressCheck(int ms_)
    {
        AgsaControl::Intervals intervals;
        intervals.progressMs = ms_;
        intervals.processTimeoutMs = 60000;
        ms()->agsaControl()->setIntervals(intervals);
    }

    QString recipeName(const QString& uuid)
    {
        return m_frame->query(QStringLiteral("select recipe_name from recipes where recipe_uuid = '%1';").arg(uuid));
    }

    QString lastGrind()
    {
        return m_frame->query(QStringLiteral("select r.recipe_uuid || '|' || r.recipe_name from grinds g join recipes "
                                             "r on r.recipe_id = g.recipe_id order by g.grind_id desc limit 1;"));
    }

    int grindCount() { return m_frame->query(QStringLiteral("select count(*) from grinds;")).toInt(); }

    std::unique_ptr<Frame> m_frame;
    std::unique_ptr<BoardSimulator> m_board;
    SimMcuTunnel* m_tunnel = nullptr;
};

void TestGrindRun::initTestCase()
{
    qRegisterMetaType<StopCause>();
    QLoggingCategory::setFilterRules(QStringLiteral("*.info=false"));
    m_frame = std::make_unique<Frame>();
    m_board = std::make_unique<BoardSimulator>();
    m_tunnel = addMcu(*m_board);
    // Set for the tests that are not about the links' supervision: a stalled machine must not
    // end a link there.
    const bool loadProof = qEnvironmentVariableIsSet("ZYR_LOAD_PROOF_LINKS");
    if (loadProof)
        m_board->useLoadProofTiming(simMcu());
    QVERIFY(m_board->open());
    QVERIFY(m_frame->start());
    // A loaded machine may hold the process longer than the board link's own patience.
    if (loadProof)
        ms()->useLoadProofLinks();
    else
        ms()->espDriver()->protocolStack()->setAliveTimeout(10000);
    QVERIFY(linkMcu(ms(), *m_board));

    SettingsSerializer* settings = ms()->settingsSerializer();
    settings->confirmSystemSetup();
    settings->setInitialSetupDone(true);
    settings->setTimeModeIsEnabled(true);
    settings->saveSettings();

    GrindController::Intervals intervals = grind()->intervals();
    intervals.restartBlockerMs = 300;
    grind()->setIntervals(intervals);
    // Long enough for a timed run to be stopped by the causes under test.
    ms()->recipeControl()->setCurrentTimeRecipeIndex(0);
    ms()->recipeControl()->currentTimeRecipe()->setDosingTimeMs(30000);
}

void TestGrindRun::init()
{
    if (ms()->zyrMainstate() == MS::ZYR_STANDBY)
        ms()->processStandbyChanged(false);
    ms()->activateZyrMainstate(MS::ZYR_CLASSIC_MODE);
    QCOMPARE(ms()->zyrMainstate(), MS::ZYR_CLASSIC_MODE);
    ms()->grindController()->setUiGrindingAllowed(true);
    ms()->agsaControl()->stopAgsaControl();
    ZYR_TRY_VERIFY(!ms()->agsaControl()->isRunning(), 10000);
    setAgsaProgressCheck(60000);
    simMcu()->setSilent(false);
    ZYR_TRY_VERIFY(mcu()->isMcuAlive(), 15000);
    ZYR_TRY_VERIFY(grind()->isGrindState(GrindController::Idle), 10000);
    QCOMPARE(scheduler()->agsaPurgeState(), AgsaMotionScheduler::Idle);
}

void TestGrindRun::cleanupTestCase()
{
    m_frame.reset();
    m_board.reset();
}

void TestGrindRun::recordedUnderStartRecipe_data()
{
    QTest::addColumn<int>("startMode");
    QTest::addColumn<StopCause>("cause");

    const QList<QPair<const char*, StopCause>> everyMode = {
        { "button", StopCause::Button },   { "screen", StopCause::Screen }, { "mode change", StopCause::ModeChange },
        { "standby", StopCause::Standby }, { "update", StopCause::Update },
    };
    const QList<QPair<const char*, MS::ZyrMainstates>> modes = {
        { "classic", MS::ZYR_CLASSIC_MODE },
        { "time", MS::ZYR_TIME_MODE },
        { "library", MS::ZYR_LIBRARY_MODE },
        { "purge", MS::ZYR_PURGE_MODE },
    };
    for (const auto& mode : modes) {
        auto causes = everyMode;
        if (mode.second == MS::ZYR_PURGE_MODE)
            causes << QPair<const char*, StopCause>("purge end", StopCause::PurgeEnd)
                   << QPair<const char*, StopCause>("AGSA failure", StopCause::AgsaFailure);
        for (const auto& cause : causes)
            QTest::addRow("%s, %s", mode.first, cause.first) << int(mode.second) << cause.second;
    }
}

// A grind is recorded under the recipe that was current when it started, whatever stops
// it and whichever mode the frame is in by then.
void TestGrindRun::recordedUnderStartRecipe()
{
    QFETCH(int, startMode);
    QFETCH(StopCause, cause);

    const bool purge = startMode == MS::ZYR_PURGE_MODE;
    if (purge) {
        ms()->activateZyrMainstate(MS::ZYR_TIME_MODE);
        setAgsaProgressCheck(cause == StopCause::AgsaFailure ? 200 : 60000);
        QVERIFY(askForPurge());
    } else {
        QVERIFY(ms()->activateZyrMainstate(MS::ZyrMainstates(startMode)));
    }
    const QString uuid = ms()->recipeControl()->currentRecipeUuid();
    QVERIFY(!uuid.isEmpty());
    QCOMPARE(uuid == PurgeUuid, purge);
    QCOMPARE(uuid == ClassicUuid, startMode == MS::ZYR_CLASSIC_MODE);
    const QString name = recipeName(uuid);
    QVERIFY(!name.isEmpty());
    const int before = grindCount();

    grind()->startGrind();
    ZYR_TRY_VERIFY(grind()->isGrindState(GrindController::Running), 10000);
    ZYR_TRY_VERIFY(grind()->grindElapsedTime() >= 100, 10000);

    switch (cause) {
    case StopCause::Button:
        m_board->esp()->setButtonPressed(true);
        m_board->esp()->setButtonPressed(false);
        break;
    case StopCause::Screen:
        if (purge)
            scheduler()->finishPurgeMode();
        else
            grind()->stopGrind(true);
        break;
    case StopCause::PurgeEnd:
        emit ms()->agsaControl()->approachTarget();
        break;
    case StopCause::AgsaFailure:
        // The discs do not follow the stepper: the AGSA reports a blockage.
        ZYR_TRY_VERIFY(ms()->agsaControl()->isFailed(), 10000);
        break;
    case StopCause::ModeChange:
        QVERIFY(ms()->activateZyrMainstate(startMode == MS::ZYR_CLASSIC_MODE ? MS::ZYR_LIBRARY_MODE
                                                                             : MS::ZYR_CLASSIC_MODE));
        break;
    case StopCause::Standby:
        ms()->processStandbyChanged(true);
        break;
    case StopCause::Update:
        ms()->processSwUpdateStart();
        break;
    }

    ZYR_TRY_VERIFY(grind()->isGrindState(GrindController::Idle), 10000);
    QVERIFY(!simMcu()->isMotorRunning());
    // The purge's grind ends as the AGSA approaches; the purge itself when the AGSA stops.
    if (cause == StopCause::PurgeEnd)
        ms()->agsaControl()->stopAgsaControl();
    // The record may follow the grind state to idle (the motor reports its stop): wait for it.
    ZYR_TRY_VERIFY2(grindCount() == before + 1, 10000, QString::number(grindCount()));
    QCOMPARE(lastGrind(), uuid + QLatin1Char('|') + name);
    QCOMPARE(scheduler()->agsaPurgeState(), AgsaMotionScheduler::Idle);
}

void TestGrindRun::leavingPurgePromptCancelsIt_data()
{
    QTest::addColumn<int>("elsewhere");
    QTest::newRow("swipe to time mode") << int(MS::ZYR_TIME_MODE);
    QTest::newRow("settings") << int(MS::ZYR_SETTINGS_MODE);
    QTest::newRow("standby") << int(MS::ZYR_STANDBY);
}

// A purge belongs to the mode that asked for it: leaving that mode drops it, and nothing
// that would have ended it later brings the user back there.
void TestGrindRun::leavingPurgePromptCancelsIt()
{
    QFETCH(int, elsewhere);

    QVERIFY(ms()->activateZyrMainstate(MS::ZYR_LIBRARY_MODE));
    QVERIFY(askForPurge());

    if (elsewhere == MS::ZYR_STANDBY)
        ms()->processStandbyChanged(true);
    else
        QVERIFY(ms()->activateZyrMainstate(MS::ZyrMainstates(elsewhere)));
    QCOMPARE(int(ms()->zyrMainstate()), elsewhere);
    QCOMPARE(scheduler()->agsaPurgeState(), AgsaMotionScheduler::Idle);

    // What used to finish the purge in the background: the AGSA controller stopping and
    // the purge's own end.
    QSignalSpy modeChanges(ms(), &MS::zyrMainstateChanged);
    ms()->agsaControl()->moveToDddValue(480);
    ZYR_TRY_VERIFY(ms()->agsaControl()->isMoving(), 10000);
    ms()->agsaControl()->stopAgsaControl();
    scheduler()->finishPurgeMode();
    QCoreApplication::processEvents();
    QCOMPARE(modeChanges.count(), 0);
    QCOMPARE(int(ms()->zyrMainstate()), elsewhere);
}

// A tap on the purge's target while the purge runs keeps the purge, its mode and target.
void TestGrindRun::stripTapKeepsRunningPurge()
{
    QVERIFY(ms()->activateZyrMainstate(MS::ZYR_TIME_MODE));
    QVERIFY(askForPurge());
    grind()->startGrind();
    ZYR_TRY_VERIFY(scheduler()->agsaPurgeState() == AgsaMotionScheduler::Running, 10000);

    scheduler()->moveDirectToDddValue(scheduler()->purgeGrindSize());
    QCOMPARE(scheduler()->agsaPurgeState(), AgsaMotionScheduler::Running);
    QCOMPARE(ms()->agsaControl()->targetDddValue(), 300);

    // Reaching the target still ends the purge and goes back to time mode.
    emit ms()->agsaControl()->approachTarget();
    ZYR_TRY_VERIFY(grind()->isGrindState(GrindController::Idle), 10000);
    ms()->agsaControl()->stopAgsaControl();
    ZYR_TRY_VERIFY(ms()->zyrMainstate() == MS::ZYR_TIME_MODE, 10000);
    QCOMPARE(scheduler()->agsaPurgeState(), AgsaMotionScheduler::Idle);
}

// The link drops during a grind, so the stop cannot be sent; once the link is back the
// program stops the motor itself, without anyone acknowledging the pop-up.
void TestGrindRun::motorStoppedAfterLinkReturns()
{
    grind()->startGrind();
    ZYR_TRY_VERIFY(grind()->isGrindState(GrindController::Running), TestWait::SafetyNetMs);

    // A short alive time for the silence alone: before and after it, a loaded machine that
    // holds the process for longer must not end the link.
    mcu()->setAliveTimeout(500);
    simMcu()->setSilent(true);
    ZYR_TRY_VERIFY(!mcu()->isMcuAlive(), TestWait::SafetyNetMs);
    mcu()->setAliveTimeout(McuDriver::DefaultAliveTimeoutMs);
    QVERIFY(ms()->notificationCenter()->isListed(ZyrSqliteTypes::SqliteNotificationType_STOP_GRIND_FAILED));
    QVERIFY(simMcu()->isMotorRunning());
    ZYR_TRY_VERIFY(grind()->isGrindState(GrindController::Idle), TestWait::SafetyNetMs);

    // The motor stops by the program's stop command, not by a restart of the MCU.
    const int resets = simMcu()->resetCount();
    simMcu()->setSilent(false);
    ZYR_TRY_VERIFY(!simMcu()->isMotorRunning(), TestWait::SafetyNetMs);
    QCOMPARE(simMcu()->resetCount(), resets);
    ZYR_TRY_VERIFY(mcu()->isMcuAlive() && !mcu()->isSystemStatusMotorRunning(), TestWait::SafetyNetMs);
    ZYR_TRY_VERIFY(!ms()->notificationCenter()->isListed(ZyrSqliteTypes::SqliteNotificationType_STOP_GRIND_FAILED),
                   TestWait::SafetyNetMs);
}

// The system set-up's motor test runs the motor in settings mode and stops it.
void TestGrindRun::systemSetupMotorTestRuns()
{
    QVERIFY(ms()->activateZyrMainstate(MS::ZYR_SETTINGS_MODE));
    grind()->startGrind();
    QVERIFY(grind()->isGrindState(GrindController::Idle));

    ms()->setSystemSetupOpen(true);
    grind()->startGrind();
    ZYR_TRY_VERIFY(grind()->isGrindState(GrindController::Running), 10000);
    QVERIFY(simMcu()->isMotorRunning());
    grind()->stopGrind(true);
    ZYR_TRY_VERIFY(!simMcu()->isMotorRunning(), 10000);
    ZYR_TRY_VERIFY(grind()->isGrindState(GrindController::Idle), 10000);
    ms()->setSystemSetupOpen(false);
}

QTEST_GUILESS_MAIN(TestGrindRun)
#include "tst_grindrun.moc"
