// The grind controller against the simulated board: grinds started by the button and by
// the screen, refusals, the guard timers and the stops that must not raise false faults.

#include "EventWait.h"
#include "GrindTestSupport.h"

#include <QElapsedTimer>
#include <QList>
#include <QVariant>
#include <QSignalSpy>
#include <QtTest>

#include <algorithm>

using namespace GrindTest;
using Mode = GrindFramePeer::Mode;
using Type = ZyrSqliteTypes::SqliteNotificationType;

Q_DECLARE_METATYPE(GrindFramePeer::Mode)

namespace {

constexpr int MsgTypeMotorActuation = UpppMcu::MsgTypeMotorActuation;
constexpr int MsgTypeMotorConfig = UpppMcu::MsgTypeMotorConfig;
constexpr int MsgTypeMotorTimedRun = UpppMcu::MsgTypeMotorTimedRun;

// When the motor ran, on the test's clock: from the simulated MCU's start, which comes before
// its running report can reach the grind controller, to the stopped report once the
// controller has taken it. A grind time counted from the running report to the stopped
// report lies within, however late a busy machine delivers either report.
struct MotorReports
{
    MotorReports(SimMcu* sim, McuDriver* mcu)
    {
        clock.start();
        QObject::connect(sim, &SimMcu::motorRunningChanged, &context, [this](bool running) {
            if (running)
                onMs = clock.elapsed();
        });
        // Connected after the controller's slot, so it runs after it.
        QObject::connect(mcu, &McuDriver::systemStatusMotorRunningChanged, &context, [this](bool running) {
            if (!running)
                offMs = clock.elapsed();
        });
    }
    qint64 runMs() const { return offMs - onMs; }

    QObject context;
    QElapsedTimer clock;
    qint64 onMs = -1;
    qint64 offMs = -1;
};

} // namespace

class TstGrindController : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void fullGrind_data();
    void fullGrind();
    void refusals_data();
    void refusals();
    void guards_data();
    void guards();
    void startWithoutRecipeDoesNothing();
    void startRefusedInOtherModes();
    void finalStopEndsGrindTiming();
    void rejectedStartRaisesOnlyStartFailure();
    void longDecelerationRaisesNoFault();
    void closedLinkEndsGrindWithoutMotorFault_data();
    void closedLinkEndsGrindWithoutMotorFault();
    void lostMcuDuringRestartPauseStopsNothing();
    void agsaEndReleasesMotorBlock();
    void agsaStartKeepsPurgeRunning();

private:
    Rig& rig() { return *m_rig; }
    QString lastGrind()
    {
        return rig().query(QStringLiteral("select r.recipe_uuid || '|' || g.grind_time_100ths from grinds g join "
                                          "recipes r on r.recipe_id = g.recipe_id "
                                          "order by g.grind_id desc limit 1;"));
    }
    int grindCount() { return rig().query(QStringLiteral("select count(*) from grinds;")).toInt(); }
    qint64 counter(const char* name)
    {
        return rig()
            .query(QStringLiteral("select value from counters where counter_name = '%1';").arg(name))
            .toLongLong();
    }
    int messagesOfType(int type) const { return m_rig->messagesReceived(type); }
    void waitForIdle() { ZYR_TRY_VERIFY(rig().grind.isGrindState(GrindController::Idle), 10000); }

    std::unique_ptr<Rig> m_rig;
};

void TstGrindController::initTestCase()
{
    m_rig = std::make_unique<Rig>();
    QVERIFY(rig().open());
}

// Every test starts from an idle controller on a healthy link.
void TstGrindController::cleanup()
{
    Rig& r = rig();
    r.frame = FakeFrame();
    r.recipes.timeRecipe = GrindRecipePeer::TimeRecipeValues{ 900, 400 };
    r.recipes.librarySpeed = 1100;
    r.grind.setUiGrindingAllowed(true);
    r.grind.processAgsaRunningChanged(false);
    r.simMcu()->setMotorFollowsCommands(true);
    r.simMcu()->setRunsDown(false);
    r.simMcu()->setRunsUp(false);
    for (int type : { MsgTypeMotorActuation, MsgTypeMotorConfig, MsgTypeMotorTimedRun })
        r.simMcu()->setIgnoredType(type, false);
    r.simMcu()->setStatusFlag(SimMcu::MotorRunning, false);
    r.simMcu()->setSilent(false);
    r.settings.setMcuDecelerationTime(200);
    r.mcu()->setAliveTimeout(McuDriver::DefaultAliveTimeoutMs);
    if (!r.mcu()->upppMcu()->isOpen())
        r.mcu()->open();
    QVERIFY(r.waitForMcuAlive());
    ZYR_VERIFY_CALL(waitForIdle());
    // A command the last test left unanswered ends with its own failure once its repeats are
    // used up; that must not land in the next test's start.
    UpppMcu* link = r.mcu()->upppMcu();
    ZYR_TRY_VERIFY(!link->isServerMsgInProgress() && link->queuedMessageCount() == 0, 10000);
    r.grind.setIntervals(shortIntervals());
}

void TstGrindController::fullGrind_data()
{
    QTest::addColumn<Mode>("mode");
    QTest::addColumn<bool>("byButton");
    QTest::addColumn<int>("configuredSpeed"); // 0: no configuration
    QTest::addColumn<int>("timedRunMs");      // 0: a manual run
    QTest::addColumn<QString>("uuid");
    // The MCU takes the configuration only from its second transmission on.
    QTest::addColumn<bool>("configRepeated");

    for (bool button : { true, false }) {
        const char* by = button ? "button" : "screen";
        QTest::addRow("classic, %s", by) << Mode::Classic << button << 1400 << 0 << ClassicUuid << false;
        QTest::addRow("time, %s", by) << Mode::Time << button << 900 << 400 << TimeRecipeUuid << false;
        // Without the PDU a library grind is a manual run.
        QTest::addRow("library, %s", by) << Mode::Library << button << 1100 << 0 << LibraryRecipeUuid << false;
        QTest::addRow("purge, %s", by) << Mode::Purge << button << 0 << 0 << PurgeUuid << false;
    }
    QTest::addRow("classic, configuration repeated") << Mode::Classic << false << 1400 << 0 << ClassicUuid << true;
}

void TstGrindController::fullGrind()
{
    QFETCH(Mode, mode);
    QFETCH(bool, byButton);
    QFETCH(int, configuredSpeed);
    QFETCH(int, timedRunMs);
    QFETCH(QString, uuid);
    QFETCH(bool, configRepeated);

    Rig& r = rig();
    // Not about the guards: none of them may end the grind on a busy machine.
    GrindController::Intervals intervals = shortIntervals();
    intervals.stateTimeoutMs = intervals.inconsistentRunMs = intervals.timedRunMarginMs = intervals.maxGrindMs
        = TestWait::SafetyNetMs;
    r.grind.setIntervals(intervals);
    r.frame.currentMode = mode;
    r.settings.setMcuAccelerationTime(300);
    r.settings.setMcuDecelerationTime(250);
    // The MCU acknowledges the start at once and reports the motor running only once it has
    // run up, so a grind time counted from the acknowledgement would be 300 ms too long.
    r.simMcu()->setRunsUp(true);
    const int configs = messagesOfType(MsgTypeMotorConfig);
    const qint64 shots = counter("TOTAL_GRIND_SHOTS");
    const qint64 grindTime = counter("TOTAL_GRIND_TIME");
    MotorReports reports(r.simMcu(), r.mcu());
    QSignalSpy started(&r.grind, &GrindController::grindStarted);
    QSignalSpy stopped(&r.grind, &GrindController::grindStopped);
    QSignalSpy frames(r.simMcu(), &SimMcu::frameReceived);
    QObject answerRepeat;
    if (configRepeated) {
        // Queued: the first transmission is ignored, and the MCU answers again before the
        // repeat can reach it, however late that is.
        r.simMcu()->setIgnoredType(MsgTypeMotorConfig, true);
        QObject::connect(
            r.simMcu(), &SimMcu::frameReceived, &answerRepeat,
            [&r](int msgType) {
                if (msgType == MsgTypeMotorConfig)
                    r.simMcu()->setIgnoredType(MsgTypeMotorConfig, false);
            },
            Qt::QueuedConnection);
    }

    if (byButton)
        r.click();
    else
        r.grind.startGrind();
    GRIND_TRY_VERIFY(r.grind.isGrindState(GrindController::Running));
    QCOMPARE(started.count(), 1);
    QVERIFY(r.grind.isGrindRunning());

    if (configuredSpeed) {
        // One configuration, however often the link had to send it.
        QCOMPARE(messagesOfType(MsgTypeMotorConfig), configs + 1);
        if (configRepeated) {
            const auto configFrames = std::count_if(frames.cbegin(), frames.cend(), [](const QList<QVariant>& frame) {
                return frame.value(0).toInt() == MsgTypeMotorConfig;
            });
            QVERIFY(configFrames >= 2);
        }
        QCOMPARE(r.simMcu()->nominalMotorSpeed(), quint32(configuredSpeed));
        QCOMPARE(r.simMcu()->maxMotorSpeed(), quint32(r.settings.mcuMaxMotorSpeed()));
        QCOMPARE(r.simMcu()->accelerationTime(), 300u);
        QCOMPARE(r.simMcu()->decelerationTime(), 250u);
    } else {
        QCOMPARE(messagesOfType(MsgTypeMotorConfig), configs);
    }

    if (timedRunMs) {
        QCOMPARE(r.simMcu()->lastTimedRunMs(), quint32(timedRunMs));
        // The MCU ends a timed run itself.
    } else {
        GRIND_TRY_VERIFY(r.grind.grindElapsedTime() >= 250);
        if (byButton)
            r.click();
        else
            r.grind.stopGrind(true);
    }
    ZYR_TRY_VERIFY(stopped.count() >= 1, 10000);
    QCOMPARE(stopped.count(), 1);
    QCOMPARE(r.frame.purgeFinished, (mode == Mode::Purge && byButton) ? 1 : 0);
    QVERIFY(!r.simMcu()->isMotorRunning());

    // Recorded in 1/100 s from the MCU's running report on: never more than the motor ran by
    // the MCU's reports, and at least what the screen showed when the grind was stopped.
    QVERIFY(reports.onMs >= 0 && reports.offMs > reports.onMs);
    const QStringList grind = lastGrind().split('|');
    QCOMPARE(grind.value(0), uuid);
    const int recorded = grind.value(1).toInt();
    const QByteArray times = QStringLiteral("recorded %1, motor ran %2 ms").arg(recorded).arg(reports.runMs()).toUtf8();
    QVERIFY2(recorded > 0 && recorded <= reports.runMs() / 10, times.constData());
    if (!timedRunMs)
        QVERIFY2(recorded >= 25, times.constData());
    QCOMPARE(counter("TOTAL_GRIND_SHOTS"), shots + 1);
    QCOMPARE(counter("TOTAL_GRIND_TIME"), grindTime + recorded);

    for (Type type : { ZyrSqliteTypes::SqliteNotificationType_START_GRIND_FAILED,
                       ZyrSqliteTypes::SqliteNotificationType_STOP_GRIND_FAILED,
                       ZyrSqliteTypes::SqliteNotificationType_MCU_FAULT_INCONSISTENT_MOTOR_ACTUATION })
        QVERIFY(!r.isListed(type));
}

enum class Refusal { Standby, SwUpdate, UiNotAllowed, AgsaRunning, MotorBlocked, RestartPause };
Q_DECLARE_METATYPE(Refusal)

void TstGrindController::refusals_data()
{
    QTest::addColumn<Refusal>("refusal");
    QTest::addColumn<bool>("byButton");
    QTest::addColumn<bool>("startFailedShown");

    QTest::newRow("standby, button") << Refusal::Standby << true << false;
    QTest::newRow("update running, button") << Refusal::SwUpdate << true << false;
    QTest::newRow("not allowed from the UI, button") << Refusal::UiNotAllowed << true << false;
    QTest::newRow("not allowed from the UI, screen") << Refusal::UiNotAllowed << false << false;
    QTest::newRow("AGSA running, button") << Refusal::AgsaRunning << true << false;
    QTest::newRow("AGSA running, screen") << Refusal::AgsaRunning << false << false;
    QTest::newRow("motor blocked, button") << Refusal::MotorBlocked << true << false;
    QTest::newRow("motor blocked, screen") << Refusal::MotorBlocked << false << true;
    QTest::newRow("restart pause, button") << Refusal::RestartPause << true << false;
    QTest::newRow("restart pause, screen") << Refusal::RestartPause << false << false;
}

void TstGrindController::refusals()
{
    QFETCH(Refusal, refusal);
    QFETCH(bool, byButton);
    QFETCH(bool, startFailedShown);

    Rig& r = rig();
    switch (refusal) {
    case Refusal::Standby:
        r.frame.standby = true;
        break;
    case Refusal::SwUpdate:
        r.frame.swUpdateIdle = false;
        break;
    case Refusal::UiNotAllowed:
        r.grind.setUiGrindingAllowed(false);
        break;
    case Refusal::AgsaRunning:
        r.frame.agsaRunning = true;
        r.grind.processAgsaRunningChanged(true);
        break;
    case Refusal::MotorBlocked:
        r.simMcu()->setStatusFlag(SimMcu::GrinderChamberOpen, true);
        GRIND_TRY_VERIFY(r.grind.isMotorBlocked());
        break;
    case Refusal::RestartPause: {
        // A purge runs without configuration: the shortest grind there is.
        r.frame.currentMode = Mode::Purge;
        r.grind.startGrind();
        GRIND_TRY_VERIFY(r.grind.isGrindState(GrindController::Running));
        r.grind.stopGrind(true);
        GRIND_TRY_VERIFY(r.grind.grindState() >= GrindController::PostRunMotorWatchdog
                         && !r.mcu()->isSystemStatusMotorRunning());
        break;
    }
    }
    const int commands = messagesOfType(MsgTypeMotorConfig) + messagesOfType(MsgTypeMotorActuation);
    const GrindController::GrindState state = r.grind.grindState();
    QSignalSpy started(&r.grind, &GrindController::grindStarted);
    QSignalSpy buttonEvents(r.esp.startStopButtonDriver(), &StartStopButtonDriver::buttonStateChanged);

    if (byButton) {
        r.click();
        // The release comes after the press: the press has been handled.
        GRIND_TRY_VERIFY(buttonEvents.count() == 2);
    } else {
        r.grind.startGrind();
    }
    QCOMPARE(started.count(), 0);
    QCOMPARE(r.grind.grindState(), state);
    QCOMPARE(r.isListed(ZyrSqliteTypes::SqliteNotificationType_START_GRIND_FAILED), startFailedShown);
    QVERIFY(r.mcu()->upppMcu()->isOpen());
    QCOMPARE(messagesOfType(MsgTypeMotorConfig) + messagesOfType(MsgTypeMotorActuation), commands);

    if (refusal == Refusal::MotorBlocked) {
        r.simMcu()->setStatusFlag(SimMcu::GrinderChamberOpen, false);
        GRIND_TRY_VERIFY(!r.grind.isMotorBlocked());
    }
    if (refusal == Refusal::RestartPause) {
        // Once the pause is over the same start is accepted.
        ZYR_VERIFY_CALL(waitForIdle());
        r.grind.startGrind();
        GRIND_TRY_VERIFY(r.grind.isGrindState(GrindController::Running));
        r.grind.stopGrind(true);
    }
}

enum class McuBehaviour { Normal, IgnoresConfig, MotorStaysStill, TimedRunNeverEnds, StopsInTolerance };
Q_DECLARE_METATYPE(McuBehaviour)

void TstGrindController::guards_data()
{
    QTest::addColumn<Mode>("mode");
    QTest::addColumn<McuBehaviour>("behaviour");
    QTest::addColumn<QString>("guardLog");
    QTest::addColumn<int>("notification"); // 0: none
    QTest::addColumn<bool>("recorded");

    // The intervals of the rows: state timer 400 ms, inconsistent run 300 ms, timed-run
    // margin 200 ms, maximum grind 500 ms with a tolerance of 300 ms.
    QTest::newRow("state timer: configuration unanswered")
        << Mode::Classic << McuBehaviour::IgnoresConfig << "GrindController::processStateTimeout()"
        << int(ZyrSqliteTypes::SqliteNotificationType_START_GRIND_FAILED) << false;
    QTest::newRow("inconsistent run: motor never reported running")
        << Mode::Classic << McuBehaviour::MotorStaysStill
        << "GrindController::processInconsistentMotorRunWatchdogTimeout()"
        << int(ZyrSqliteTypes::SqliteNotificationType_MCU_FAULT_INCONSISTENT_MOTOR_ACTUATION) << false;
    QTest::newRow("timed run: no stop after dosing time plus margin")
        << Mode::Time << McuBehaviour::TimedRunNeverEnds << "GrindController::processTimedRunWatchdogTimeout()"
        << int(ZyrSqliteTypes::SqliteNotificationType_MCU_FAULT_INCONSISTENT_MOTOR_ACTUATION) << true;
    QTest::newRow("maximum grind time: stopped after the tolerance")
        << Mode::Classic << McuBehaviour::Normal
        << "GrindController::processMaxGrindDurationTolerance() force stopping grind" << 0 << true;
    QTest::newRow("maximum grind time: MCU stops inside the tolerance")
        << Mode::Classic << McuBehaviour::StopsInTolerance
        << "GrindController::processMcuStatusMotorRunningChanged() expected motor stop from MCU when reaching max. "
           "grind time"
        << 0 << true;
}

void TstGrindController::guards()
{
    QFETCH(Mode, mode);
    QFETCH(McuBehaviour, behaviour);
    QFETCH(QString, guardLog);
    QFETCH(int, notification);
    QFETCH(bool, recorded);

    Rig& r = rig();
    GrindController::Intervals intervals = shortIntervals();
    // Only the guard a row is about is short: on a busy machine another short guard could
    // end the grind first, its own way.
    const int never = TestWait::SafetyNetMs;
    const bool maxGrind = behaviour == McuBehaviour::Normal || behaviour == McuBehaviour::StopsInTolerance;
    intervals.stateTimeoutMs = behaviour == McuBehaviour::IgnoresConfig ? 400 : never;
    intervals.inconsistentRunMs = behaviour == McuBehaviour::MotorStaysStill ? 300 : never;
    intervals.timedRunMarginMs = behaviour == McuBehaviour::TimedRunNeverEnds ? 200 : never;
    intervals.maxGrindMs = maxGrind ? 500 : never;
    intervals.maxGrindToleranceMs = maxGrind ? 300 : never;
    r.grind.setIntervals(intervals);
    r.frame.currentMode = mode;
    r.simMcu()->setIgnoredType(MsgTypeMotorConfig, behaviour == McuBehaviour::IgnoresConfig);
    r.simMcu()->setMotorFollowsCommands(behaviour != McuBehaviour::MotorStaysStill
                                        && behaviour != McuBehaviour::TimedRunNeverEnds);
    const int grinds = grindCount();
    QSignalSpy stopped(&r.grind, &GrindController::grindStopped);
    QElapsedTimer clock;
    // Taken when the guard stops the grind: polling the state could miss the post-run pause
    // on a machine that deschedules the test for longer than the pause lasts.
    qint64 guardMs = -1;
    QObject context;
    connect(&r.grind, &GrindController::grindStopped, &context, [&] {
        if (guardMs < 0)
            guardMs = clock.elapsed();
    });

    QTest::ignoreMessage(guardLog.startsWith(QLatin1String("GrindController::processMaxGrindDurationTolerance"))
                                 || behaviour == McuBehaviour::StopsInTolerance
                             ? QtWarningMsg
                             : QtCriticalMsg,
                         qPrintable(guardLog));
    const int timedRuns = r.messagesReceived(UpppMcu::MsgTypeMotorTimedRun);
    clock.start();
    r.grind.startGrind();
    if (behaviour == McuBehaviour::TimedRunNeverEnds) {
        // The MCU takes the timed run and runs the motor, but never ends it. The run must have
        // reached it before it follows commands, or it would time the run and end it.
        GRIND_TRY_VERIFY(r.grind.isGrindState(GrindController::StartCommandSent));
        GRIND_TRY_VERIFY(r.messagesReceived(UpppMcu::MsgTypeMotorTimedRun) > timedRuns);
        r.simMcu()->setStatusFlag(SimMcu::MotorRunning, true);
        GRIND_TRY_VERIFY(r.grind.isGrindState(GrindController::Running));
        clock.start();
        r.simMcu()->setMotorFollowsCommands(true);
    }
    if (behaviour == McuBehaviour::StopsInTolerance) {
        GRIND_TRY_VERIFY(r.grind.isGrindState(GrindController::Running));
        GRIND_TRY_VERIFY(r.grind.grindElapsedTime() >= 600);
        r.simMcu()->setStatusFlag(SimMcu::MotorRunning, false);
    }
    ZYR_TRY_VERIFY(stopped.count() >= 1, 10000);

    switch (behaviour) {
    case McuBehaviour::IgnoresConfig:
        QVERIFY2(guardMs >= 400 * 9 / 10, qPrintable(QString::number(guardMs)));
        break;
    case McuBehaviour::MotorStaysStill:
        QVERIFY2(guardMs >= 300 * 9 / 10, qPrintable(QString::number(guardMs)));
        break;
    case McuBehaviour::TimedRunNeverEnds:
        QVERIFY2(guardMs >= (400 + 200) * 9 / 10, qPrintable(QString::number(guardMs)));
        break;
    case McuBehaviour::Normal:
        QVERIFY2(guardMs >= (500 + 300) * 9 / 10, qPrintable(QString::number(guardMs)));
        break;
    case McuBehaviour::StopsInTolerance:
        break;
    }
    QVERIFY(!r.simMcu()->isMotorRunning());
    for (Type type : { ZyrSqliteTypes::SqliteNotificationType_START_GRIND_FAILED,
                       ZyrSqliteTypes::SqliteNotificationType_MCU_FAULT_INCONSISTENT_MOTOR_ACTUATION })
        QCOMPARE(r.isListed(type), int(type) == notification);
    QVERIFY(!r.isListed(ZyrSqliteTypes::SqliteNotificationType_STOP_GRIND_FAILED));
    QCOMPARE(grindCount(), grinds + (recorded ? 1 : 0));
}

void TstGrindController::startWithoutRecipeDoesNothing()
{
    Rig& r = rig();
    // A refused start leaves START_GRIND_FAILED shown.
    r.simMcu()->setStatusFlag(SimMcu::HopperDismounted, true);
    GRIND_TRY_VERIFY(r.grind.isMotorBlocked());
    r.grind.startGrind();
    QVERIFY(r.isListed(ZyrSqliteTypes::SqliteNotificationType_START_GRIND_FAILED));
    r.simMcu()->setStatusFlag(SimMcu::HopperDismounted, false);
    GRIND_TRY_VERIFY(!r.grind.isMotorBlocked());

    r.frame.currentMode = Mode::Time;
    r.recipes.timeRecipe.reset();
    QSignalSpy elapsed(&r.grind, &GrindController::grindElapsedTimeChanged);
    const int configs = messagesOfType(MsgTypeMotorConfig);
    r.grind.startGrind();
    QCOMPARE(elapsed.count(), 1);
    QVERIFY(!r.isListed(ZyrSqliteTypes::SqliteNotificationType_START_GRIND_FAILED));
    QVERIFY(!r.grind.isGrindRunning());
    QCOMPARE(messagesOfType(MsgTypeMotorConfig), configs);
}

void TstGrindController::startRefusedInOtherModes()
{
    Rig& r = rig();
    r.frame.currentMode = Mode::Other;
    QSignalSpy started(&r.grind, &GrindController::grindStarted);
    QTest::ignoreMessage(QtWarningMsg, "GrindController::startGrind(): no grinding in this main state");
    r.grind.startGrind();
    QCOMPARE(started.count(), 0);
    QVERIFY(r.grind.isGrindState(GrindController::Idle));

    // The button does nothing there at all.
    QSignalSpy buttonEvents(r.esp.startStopButtonDriver(), &StartStopButtonDriver::buttonStateChanged);
    r.click();
    GRIND_TRY_VERIFY(buttonEvents.count() == 2);
    QCOMPARE(started.count(), 0);
}

// A run stopped before the MCU reported the motor running keeps no guard or refresh
// timer alive into the pause or a later grind.
void TstGrindController::finalStopEndsGrindTiming()
{
    Rig& r = rig();
    GrindController::Intervals intervals = shortIntervals();
    intervals.inconsistentRunMs = 5000;
    intervals.maxGrindMs = 500;
    r.grind.setIntervals(intervals);
    r.simMcu()->setMotorFollowsCommands(false);
    const int grinds = grindCount();

    QSignalSpy elapsed(&r.grind, &GrindController::grindElapsedTimeChanged);
    r.grind.startGrind();
    // The acknowledged start begins the timing; the refresh timer ticks.
    GRIND_TRY_VERIFY(elapsed.count() >= 5);
    QVERIFY(r.grind.isGrindState(GrindController::StartCommandSent));
    r.grind.stopGrind(true);
    QVERIFY(r.grind.isGrindState(GrindController::PostRunRestartBlocking));
    const int afterStop = elapsed.count();

    QSignalSpy stopped(&r.grind, &GrindController::grindStopped);
    ZYR_TRY_VERIFY(stopped.count() >= 1, 10000);
    QCOMPARE(elapsed.count(), afterStop);

    // The next grind is not stopped by the previous one's maximum-grind timer.
    r.simMcu()->setMotorFollowsCommands(true);
    r.grind.setIntervals(shortIntervals());
    r.grind.startGrind();
    GRIND_TRY_VERIFY(r.grind.isGrindState(GrindController::Running));
    GRIND_TRY_VERIFY(r.grind.grindElapsedTime() >= 600);
    QVERIFY(r.grind.isGrindState(GrindController::Running));
    r.grind.stopGrind(true);
    ZYR_TRY_VERIFY(stopped.count() >= 2, 10000);
    // Only the run the MCU reported running counts.
    QCOMPARE(grindCount(), grinds + 1);
    QVERIFY(!r.isListed(ZyrSqliteTypes::SqliteNotificationType_MCU_FAULT_INCONSISTENT_MOTOR_ACTUATION));
}

// The guard of the start command ends with the run: it does not report the motor as
// inconsistent after the MCU refused to start it.
void TstGrindController::rejectedStartRaisesOnlyStartFailure()
{
    Rig& r = rig();
    r.simMcu()->setNackReason(MsgTypeMotorActuation, UpppLevel3::NackUnsupportedMsg);
    QSignalSpy stopped(&r.grind, &GrindController::grindStopped);
    QTest::ignoreMessage(QtCriticalMsg, "GrindController::processMsgMotorActuationFinished() failed");
    r.grind.startGrind();
    ZYR_TRY_VERIFY(stopped.count() >= 1, 10000);
    r.simMcu()->setNackReason(MsgTypeMotorActuation, 0);

    QVERIFY(r.isListed(ZyrSqliteTypes::SqliteNotificationType_START_GRIND_FAILED));
    // Past the guard's time as well.
    QSignalSpy listChanged(&r.center, &NotificationCenter::notificationListChanged);
    QVERIFY(!listChanged.wait(GrindController::Intervals().inconsistentRunMs));
    QVERIFY(!r.isListed(ZyrSqliteTypes::SqliteNotificationType_MCU_FAULT_INCONSISTENT_MOTOR_ACTUATION));
}

// A motor still running down after the stop is within its configured deceleration, not
// inconsistent. The run-down lasts past the guard's own time and the restart pause and is
// ended by hand, so the link's delays on a busy machine take nothing from the guard.
void TstGrindController::longDecelerationRaisesNoFault()
{
    Rig& r = rig();
    // Not about the start: its guards cannot run out.
    GrindController::Intervals intervals = shortIntervals();
    intervals.stateTimeoutMs = TestWait::SafetyNetMs;
    intervals.inconsistentRunMs = TestWait::SafetyNetMs;
    r.grind.setIntervals(intervals);
    r.settings.setMcuDecelerationTime(TestWait::SafetyNetMs);
    r.simMcu()->setRunsDown(true);
    const int grinds = grindCount();
    MotorReports reports(r.simMcu(), r.mcu());
    QSignalSpy stopped(&r.grind, &GrindController::grindStopped);

    r.grind.startGrind();
    GRIND_TRY_VERIFY(r.grind.isGrindState(GrindController::Running));
    QCOMPARE(r.simMcu()->decelerationTime(), quint32(TestWait::SafetyNetMs));
    // The guard after the stop is short.
    intervals.inconsistentRunMs = 300;
    r.grind.setIntervals(intervals);
    r.grind.stopGrind(true);
    QVERIFY(r.grind.isGrindState(GrindController::PostRunMotorWatchdog));
    QSignalSpy listChanged(&r.center, &NotificationCenter::notificationListChanged);
    GRIND_TRY_VERIFY(r.simMcu()->isRunningDown());

    // Twice the guard's and the pause's time on this thread's timers: a guard that left out
    // the deceleration is due first and fires first, however late the loop runs.
    QVERIFY(listChanged.isEmpty());
    QVERIFY(!listChanged.wait(2 * qMax(intervals.inconsistentRunMs, intervals.restartBlockerMs)));
    QVERIFY(r.grind.isGrindState(GrindController::PostRunMotorWatchdog));
    QVERIFY(r.simMcu()->isRunningDown());
    r.simMcu()->setStatusFlag(SimMcu::MotorRunning, false);
    ZYR_TRY_VERIFY(stopped.count() >= 1, TestWait::SafetyNetMs);

    QVERIFY(reports.offMs >= 0);
    QVERIFY(!r.isListed(ZyrSqliteTypes::SqliteNotificationType_MCU_FAULT_INCONSISTENT_MOTOR_ACTUATION));
    QCOMPARE(grindCount(), grinds + 1);
}

void TstGrindController::closedLinkEndsGrindWithoutMotorFault_data()
{
    QTest::addColumn<bool>("startInFlight");
    QTest::newRow("start command in flight") << true;
    QTest::newRow("motor running") << false;
}

void TstGrindController::closedLinkEndsGrindWithoutMotorFault()
{
    QFETCH(bool, startInFlight);

    Rig& r = rig();
    // Not about the state timer: the start stays in flight until the link closes.
    GrindController::Intervals intervals = shortIntervals();
    intervals.stateTimeoutMs = TestWait::SafetyNetMs;
    r.grind.setIntervals(intervals);
    r.simMcu()->setIgnoredType(MsgTypeMotorActuation, startInFlight);
    QSignalSpy stopped(&r.grind, &GrindController::grindStopped);
    r.grind.startGrind();
    GRIND_TRY_VERIFY(
        r.grind.isGrindState(startInFlight ? GrindController::StartCommandSent : GrindController::Running));

    r.mcu()->close();
    QVERIFY(r.grind.grindState() >= GrindController::PostRunMotorWatchdog);
    ZYR_TRY_VERIFY(stopped.count() >= 1, 10000);
    QVERIFY(!r.isListed(ZyrSqliteTypes::SqliteNotificationType_START_GRIND_FAILED));
    QVERIFY(!r.isListed(ZyrSqliteTypes::SqliteNotificationType_MCU_FAULT_INCONSISTENT_MOTOR_ACTUATION));
}

void TstGrindController::lostMcuDuringRestartPauseStopsNothing()
{
    Rig& r = rig();
    GrindController::Intervals intervals = shortIntervals();
    intervals.restartBlockerMs = 3000;
    r.grind.setIntervals(intervals);
    r.mcu()->setAliveTimeout(400);
    r.frame.currentMode = Mode::Purge;
    r.grind.startGrind();
    GRIND_TRY_VERIFY(r.grind.isGrindState(GrindController::Running));
    r.grind.stopGrind(true);
    GRIND_TRY_VERIFY(r.grind.grindState() >= GrindController::PostRunMotorWatchdog
                     && !r.mcu()->isSystemStatusMotorRunning());
    const int stops = messagesOfType(MsgTypeMotorActuation);

    // The MCU goes silent during the pause: the grind is over, nothing is left to stop.
    r.simMcu()->setSilent(true);
    GRIND_TRY_VERIFY(!r.mcu()->isMcuAlive());
    QVERIFY(r.isListed(ZyrSqliteTypes::SqliteNotificationType_MCU_INTERFACE_FAILED));
    QVERIFY(!r.isListed(ZyrSqliteTypes::SqliteNotificationType_STOP_GRIND_FAILED));
    QCOMPARE(messagesOfType(MsgTypeMotorActuation), stops);
    QVERIFY(r.grind.grindState() >= GrindController::PostRunMotorWatchdog);
}

void TstGrindController::agsaEndReleasesMotorBlock()
{
    Rig& r = rig();
    QSignalSpy blocked(&r.grind, &GrindController::motorBlockedChanged);

    // A fault that does not block comes while the AGSA runs: the AGSA blocks the motor.
    r.frame.agsaRunning = true;
    r.simMcu()->setStatusFlag(SimMcu::DcOverCurrent, true);
    GRIND_TRY_VERIFY(r.grind.isMotorBlocked());

    // The AGSA ends before the fault goes; the motor is free again at once.
    r.frame.agsaRunning = false;
    r.grind.processAgsaRunningChanged(false);
    QVERIFY(!r.grind.isMotorBlocked());
    QCOMPARE(blocked.count(), 2);
    r.grind.startGrind();
    GRIND_TRY_VERIFY(r.grind.isGrindState(GrindController::Running));
    r.grind.stopGrind(true);

    r.simMcu()->setStatusFlag(SimMcu::DcOverCurrent, false);
    GRIND_TRY_VERIFY(!r.isListed(ZyrSqliteTypes::SqliteNotificationType_MCU_FAULT_DC_OVER_CURRENT));
}

// The purge grinds while the AGSA drives the discs finer: the AGSA's start leaves it running
// and leaves the motor free.
void TstGrindController::agsaStartKeepsPurgeRunning()
{
    Rig& r = rig();
    r.frame.currentMode = Mode::Purge;
    r.grind.startGrind();
    GRIND_TRY_VERIFY(r.grind.isGrindState(GrindController::Running));

    QSignalSpy blocked(&r.grind, &GrindController::motorBlockedChanged);
    r.frame.agsaRunning = true;
    r.grind.processAgsaRunningChanged(true);
    QVERIFY(!r.grind.isMotorBlocked());
    QVERIFY(r.grind.isGrindState(GrindController::Running));
    QVERIFY(r.mcu()->isSystemStatusMotorRunning());

    r.frame.agsaRunning = false;
    r.grind.processAgsaRunningChanged(false);
    QVERIFY(r.grind.isGrindState(GrindController::Running));
    QCOMPARE(blocked.count(), 0);
    r.grind.stopGrind(true);
}

QTEST_GUILESS_MAIN(TstGrindController)
#include "tst_grindcontroller.moc"
