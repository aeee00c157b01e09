/*
 * Drives one grind from the start request to the recorded run, as a state machine advanced by MCU
 * replies, motor status changes and timeouts. startGrind() checks the preconditions; the
 * configuration reply, the start command and the motor status then carry the run through
 * McuConfigSent and StartCommandSent to Running. stopGrind() leads, at once or after a PDU delay,
 * to processFinalGrindStop(), which opens a restart pause before the state returns to Idle. The
 * fault handlers meet in updateMotorBlocked(), which forces a stop when a block sets in. create()
 * has to run first, because the peers other than m_pdu are used without a null check.
 */
#include "GrindController.h"

#include "EspDcHallMotorDriver.h"
#include "GrindPeers.h"
#include "GrindingLog.h"
#include "McuDriver.h"
#include "SettingsSerializer.h"
#include "SqliteInterface.h"
#include "UpppMcu.h"
#include "StoreChanged.h"

using Type = ZyrSqliteTypes::SqliteNotificationType;

// Apart from m_refreshTimer and m_unwantedRunStopTimer the timers are single-shot, so a guard
// fires once per start. No peer is touched here, which is why construction may precede create().
GrindController::GrindController(QObject* parent)
    : QObject(parent)
{
    m_stateTimer.setSingleShot(true);
    m_pduStopDelayTimer.setSingleShot(true);
    m_restartBlockerTimer.setSingleShot(true);
    m_inconsistentRunWatchdogTimer.setSingleShot(true);
    m_acUnderVoltageTimer.setSingleShot(true);
    m_refreshTimer.setTimerType(Qt::PreciseTimer);
    m_timedRunWatchdogTimer.setSingleShot(true);
    m_maxGrindTimer.setSingleShot(true);
    // Qt's default coarse timer may be off by 5 %, which is 14750 ms on 295000 ms and more than
    // the 10000 ms tolerance phase that follows.
    m_maxGrindTimer.setTimerType(Qt::PreciseTimer);
    m_toleranceTimer.setSingleShot(true);
    m_dosingTimer.setSingleShot(true);
    m_dosingTimer.setTimerType(Qt::PreciseTimer);
    setIntervals(Intervals());

    connect(&m_stateTimer, &QTimer::timeout, this, &GrindController::processStateTimeout);
    connect(&m_pduStopDelayTimer, &QTimer::timeout, this, &GrindController::processFinalGrindStop);
    connect(&m_restartBlockerTimer, &QTimer::timeout, this, &GrindController::processMotorRestartBlockerTimeout);
    connect(&m_inconsistentRunWatchdogTimer, &QTimer::timeout, this,
            &GrindController::processInconsistentMotorRunWatchdogTimeout);
    connect(&m_acUnderVoltageTimer, &QTimer::timeout, this,
            &GrindController::processTimeoutActivateMcuFaultAcUnderVoltage);
    connect(&m_refreshTimer, &QTimer::timeout, this, &GrindController::grindElapsedTimeChanged);
    connect(&m_timedRunWatchdogTimer, &QTimer::timeout, this, &GrindController::processTimedRunWatchdogTimeout);
    connect(&m_maxGrindTimer, &QTimer::timeout, this, &GrindController::processMaxGrindDuration);
    connect(&m_toleranceTimer, &QTimer::timeout, this, &GrindController::processMaxGrindDurationTolerance);
    connect(&m_dosingTimer, &QTimer::timeout, this, &GrindController::processDosingTimeTimeout);
    connect(&m_unwantedRunStopTimer, &QTimer::timeout, this, &GrindController::processUnwantedRunStopTimeout);
}

GrindController::~GrindController()
{
    // The list names each timer member by hand, so a timer added to the class has to be added here
    // as well.
    for (QTimer* timer : { &m_stateTimer, &m_pduStopDelayTimer, &m_restartBlockerTimer, &m_inconsistentRunWatchdogTimer,
                           &m_acUnderVoltageTimer, &m_refreshTimer, &m_timedRunWatchdogTimer, &m_maxGrindTimer,
                           &m_toleranceTimer, &m_dosingTimer, &m_unwantedRunStopTimer })
        timer->stop();
}

// Meant to be called once: a second call would connect processMotorConfigFinished() again and
// create the notifications twice.
void GrindController::create(const Peers& peers)
{
    m_mcu = peers.mcuDriver;
    m_settings = peers.settings;
    m_sqlite = peers.sqliteInterface;
    m_notificationCenter = peers.notificationCenter;
    m_pdu = peers.pduMotorDriver;
    m_frame = peers.frame;
    m_recipes = peers.recipes;

    const QList<QPair<AcyclicNotification*, Type>> notifications = {
        { &m_hopperDismounted, ZyrSqliteTypes::SqliteNotificationType_HOPPER_DISMOUNTED },
        { &m_grinderChamberOpened, ZyrSqliteTypes::SqliteNotificationType_GRINDER_CHAMBER_OPENED },
        { &m_motorTimeout, ZyrSqliteTypes::SqliteNotificationType_MOTOR_TIMEOUT },
        { &m_startGrindFailed, ZyrSqliteTypes::SqliteNotificationType_START_GRIND_FAILED },
        { &m_mcuFaultCommon, ZyrSqliteTypes::SqliteNotificationType_MCU_FAULT_COMMON },
        { &m_mcuFaultBoardOverTemp, ZyrSqliteTypes::SqliteNotificationType_MCU_FAULT_BOARD_OVER_TEMP },
        { &m_mcuFaultMotorOverTemp, ZyrSqliteTypes::SqliteNotificationType_MCU_FAULT_MOTOR_OVER_TEMP },
        { &m_mcuFaultDcOverCurrent, ZyrSqliteTypes::SqliteNotificationType_MCU_FAULT_DC_OVER_CURRENT },
        { &m_mcuFaultAcOverVoltage, ZyrSqliteTypes::SqliteNotificationType_MCU_FAULT_AC_OVER_VOLTAGE },
        { &m_mcuFaultAcUnderVoltage, ZyrSqliteTypes::SqliteNotificationType_MCU_FAULT_AC_UNDER_VOLTAGE },
        { &m_mcuFaultDcOverVoltage, ZyrSqliteTypes::SqliteNotificationType_MCU_FAULT_DC_OVER_VOLTAGE },
        { &m_mcuFaultDcUnderVoltage, ZyrSqliteTypes::SqliteNotificationType_MCU_FAULT_DC_UNDER_VOLTAGE },
        { &m_mcuFaultHallSensor, ZyrSqliteTypes::SqliteNotificationType_MCU_FAULT_HALL_SENSOR },
        { &m_mcuFaultCurrentSensor, ZyrSqliteTypes::SqliteNotificationType_MCU_FAULT_CURRENT_SENSOR },
        { &m_mcuFaultRotorLocked, ZyrSqliteTypes::SqliteNotificationType_MCU_FAULT_ROTOR_LOCKED },
        { &m_mcuFaultInconsistentMotorActuation,
          ZyrSqliteTypes::SqliteNotificationType_MCU_FAULT_INCONSISTENT_MOTOR_ACTUATION },
    };
    for (const auto& entry : notifications)
        entry.first->create(m_notificationCenter, entry.second);

    connect(m_mcu, &McuDriver::msgMotorConfigFinished, this, &GrindController::processMotorConfigFinished);
}

// Changing the interval of a QTimer that is already running restarts its count, so this belongs
// before a grind, not into one. The dosing timer and the timed-run watchdog are left out because
// their times come from the recipe's dosing time.
void GrindController::setIntervals(const Intervals& intervals)
{
    m_intervals = intervals;
    m_stateTimer.setInterval(intervals.stateTimeoutMs);
    m_pduStopDelayTimer.setInterval(intervals.pduStopDelayMs);
    m_restartBlockerTimer.setInterval(intervals.restartBlockerMs);
    m_inconsistentRunWatchdogTimer.setInterval(intervals.inconsistentRunMs);
    m_acUnderVoltageTimer.setInterval(intervals.acUnderVoltageConfirmMs);
    m_refreshTimer.setInterval(intervals.refreshMs);
    m_maxGrindTimer.setInterval(intervals.maxGrindMs);
    m_toleranceTimer.setInterval(intervals.maxGrindToleranceMs);
    // The one timer started later without an argument, so it depends on the value set here; the
    // others get their interval again at each start().
    m_unwantedRunStopTimer.setInterval(intervals.unwantedRunStopMs);
}

qlonglong GrindController::grindElapsedTime() const
{
    // Reads 0 before the motor start is confirmed and again once stopGrindTiming() has invalidated
    // the timer, even while the post-run pause still counts as running.
    return (m_grindRunning && m_grindTimer.isValid()) ? m_grindTimer.elapsed() : 0;
}

void GrindController::setUiGrindingAllowed(bool allowed)
{
    Runel::storeChanged(this, m_uiGrindingAllowed, allowed, &GrindController::uiGrindingAllowedChanged);
}

bool GrindController::isGrindingAllowed() const
{
    // startGrind() checks this once. Neither a withdrawn UI permission nor the start of the AGSA
    // ends a running grind by itself.
    return m_uiGrindingAllowed && !m_frame->isAgsaRunning();
}

bool GrindController::isPostRunState() const
{
    return m_grindState == PostRunMotorWatchdog || m_grindState == PostRunRestartBlocking;
}

bool GrindController::isPduPresent() const
{
    // m_pdu may be null; the grind then runs as if no PDU were attached.
    return m_pdu && m_pdu->isPduPresent();
}

// The stack fails every queued message when the link is closed (also on exit); such a
// failure and the status reset that follows say nothing about the motor.
bool GrindController::isMcuLinkClosed() const
{
    return !m_mcu->upppMcu()->isOpen();
}

// ---------------------------------------------------------------------------------------
// State

void GrindController::setGrindState(GrindState state)
{
    // Setting the current state again returns before the timer is stopped, so a pending state
    // timeout survives it.
    if (state == m_grindState)
        return;
    m_grindState = state;
    qCInfo(lcGrinding) << "GrindController::setGrindState()" << state;
    // Every state but Idle counts as running, including the pause after the motor has stopped.
    setGrindRunning(state != Idle);
    // The pending timeout belonged to the state just left. Callers that want one for the new state
    // must start it after this call, or it is cancelled here.
    m_stateTimer.stop();
    // Idle and PostRunRestartBlocking are the states in which a running motor is unwanted, so
    // entering one of them needs a fresh check.
    superviseUnwantedRun();
}

void GrindController::setGrindRunning(bool running)
{
    if (running == m_grindRunning)
        return;
    // Stored before the signals, so that slots reading isGrindRunning() already see the new value.
    m_grindRunning = running;
    qCInfo(lcGrinding) << "GrindController::setGrindRunning()" << running;
    emit grindRunningChanged(running);
    if (running)
        emit grindStarted();
    else
        emit grindStopped();
}

// ---------------------------------------------------------------------------------------
// Start

void GrindController::startGrind()
{
    if (m_grindRunning) {
        qCWarning(lcGrinding) << "GrindController::startGrind(): grinding already running!";
        return;
    }
    if (!isGrindingAllowed()) {
        qCWarning(lcGrinding) << "GrindController::startGrind(): grinding not allowed!";
        return;
    }
    // The pause runs from the final stop, 3000 ms by default. This covers a state that has reached
    // Idle by another way while the timer is still active.
    if (m_restartBlockerTimer.isActive()) {
        qCWarning(lcGrinding) << "GrindController::startGrind(): blocked because of minimum stop/start pause!";
        return;
    }
    if (m_motorBlocked) {
        qCWarning(lcGrinding) << "GrindController::startGrind(): motor blocked";
        m_startGrindFailed.reactivate();
        return;
    }
    const GrindFramePeer::Mode mode = m_frame->mode();
    // The settings allow a grind only as the motor test of the open system set-up; otherwise they
    // are refused like Mode::Other.
    const bool motorTest = mode == GrindFramePeer::Mode::Settings && m_frame->isSystemSetupOpen();
    if ((mode == GrindFramePeer::Mode::Other || mode == GrindFramePeer::Mode::Settings) && !motorTest) {
        qCWarning(lcGrinding) << "GrindController::startGrind(): no grinding in this main state";
        return;
    }

    // Past the guards a new attempt begins, so messages left from the previous one are cleared. A
    // refused start leaves them as they are.
    m_startGrindFailed.deactivate();
    m_mcuFaultInconsistentMotorActuation.deactivate();
    m_motorReportedRunning = false;
    m_grindRecipeUuid = m_recipes->currentRecipeUuid();
    // m_grindRunning is still false, so the elapsed time reads 0 and views drop the final value of
    // the previous grind.
    emit grindElapsedTimeChanged();

    switch (mode) {
    case GrindFramePeer::Mode::Classic:
        sendMcuConfig(m_recipes->classicModeMotorSpeed());
        break;
    case GrindFramePeer::Mode::Time:
        // Without a current recipe nothing is sent and the state stays Idle.
        if (const auto recipe = m_recipes->currentTimeRecipe())
            sendMcuConfig(recipe->motorSpeed);
        break;
    case GrindFramePeer::Mode::Library:
        if (const auto motorSpeed = m_recipes->currentLibraryRecipeMotorSpeed())
            sendMcuConfig(*motorSpeed);
        break;
    case GrindFramePeer::Mode::Purge:
    case GrindFramePeer::Mode::Settings:
    case GrindFramePeer::Mode::Other:
        // The purge and the set-up's motor test run with the configuration already sent.
        sendMotorStartCommand();
        break;
    }
}

void GrindController::sendMcuConfig(int motorSpeed)
{
    // The state comes before the request because processMotorConfigFinished() drops a reply that
    // arrives in any other state.
    setGrindState(McuConfigSent);
    // An MCU that does not answer is caught by the state timer.
    m_mcu->setMcuConfig(quint32(m_settings->mcuMaxMotorSpeed()), quint32(motorSpeed),
                        quint32(m_settings->mcuAccelerationTime()), quint32(m_settings->mcuDecelerationTime()));
    // Started after setGrindState(), which stops this timer.
    m_stateTimer.start(m_intervals.stateTimeoutMs);
}

void GrindController::processMotorConfigFinished(bool bSuccess)
{
    // A late reply, for example after the state timeout has already stopped the attempt, must not
    // start the motor.
    if (!isGrindState(McuConfigSent))
        return;
    if (bSuccess) {
        qCInfo(lcGrinding) << "GrindController::processMotorConfigFinished(): confirmed";
        sendMotorStartCommand();
        return;
    }
    if (isMcuLinkClosed()) {
        qCInfo(lcGrinding) << "GrindController::processMotorConfigFinished(): MCU link closed, motor start aborted";
        // Straight to Idle without stopGrind(): no start command has been sent, so there is no
        // motor to stop and no restart pause to keep.
        setGrindState(Idle);
        return;
    }
    qCWarning(lcGrinding)
        << "GrindController::processMotorConfigFinished(): grinding send motor config failed, motor start aborted";
    m_startGrindFailed.activate();
    setGrindState(Idle);
}

void GrindController::sendMotorStartCommand()
{
    // Manual is the default: the motor runs until a stop command. It becomes a timed run, ended by
    // the MCU itself, in time mode with a recipe, or in library mode with a PDU present and a
    // known dosing time.
    m_manualRun = true;
    const GrindFramePeer::Mode mode = m_frame->mode();
    if (mode == GrindFramePeer::Mode::Time) {
        if (const auto recipe = m_recipes->currentTimeRecipe()) {
            m_dosingTimeMs = unsigned(recipe->dosingTimeMs);
            m_manualRun = false;
        }
    } else if (mode == GrindFramePeer::Mode::Library && isPduPresent()) {
        if (const auto dosingTimeMs = m_recipes->currentLibraryGrammageDosingTimeMs()) {
            m_dosingTimeMs = unsigned(*dosingTimeMs);
            m_manualRun = false;
        }
    }

    const bool queued = m_manualRun ? m_mcu->manualMotorStart() : m_mcu->timedMotorStart(m_dosingTimeMs);
    // With the MCU ignored, a command that could not be queued still counts as started.
    if (queued || m_frame->isMcuIgnored()) {
        qCInfo(lcGrinding).noquote() << "GrindController::sendMotorStartCommand(): grinding started," << m_dosingTimeMs
                                     << "ms";
        // With the default times this guard expires first: if no motor status arrives within 1200
        // ms, the run is stopped as inconsistent before the state timeout of 1800 ms is reached.
        m_inconsistentRunWatchdogTimer.start(m_intervals.inconsistentRunMs);
        setGrindState(StartCommandSent);
        m_stateTimer.start(m_intervals.stateTimeoutMs);
        return;
    }
    qCWarning(lcGrinding) << "GrindController::sendMotorStartCommand(): grinding start motor failed!";
    m_startGrindFailed.activate();
    setGrindState(Idle);
}

void GrindController::processMsgMotorActuationFinished(bool bSuccess)
{
    // The motor status may overtake this reply. The state is then Running, and starting the timing
    // again would shorten the measured grind.
    if (!isGrindState(StartCommandSent))
        return;
    if (bSuccess)
        startGrindTiming();
    else
        processMotorCommandFailure("GrindController::processMsgMotorActuationFinished() failed");
}

void GrindController::processMsgMotorTimedRunFinished(bool bSuccess)
{
    if (!isGrindState(StartCommandSent))
        return;
    if (bSuccess)
        startGrindTiming();
    else
        processMotorCommandFailure("GrindController::processMsgMotorTimedRunFinished() failed");
}

void GrindController::processMotorCommandFailure(const char* logText)
{
    if (isMcuLinkClosed()) {
        qCInfo(lcGrinding) << logText << "- MCU link closed";
        // The stop is needed here too, to leave StartCommandSent and end the guards; only the
        // failure message is spared.
        stopGrind(true);
        return;
    }
    qCCritical(lcGrinding) << logText;
    stopGrind(true);
    m_startGrindFailed.activate();
}

// ---------------------------------------------------------------------------------------
// Grind timing

void GrindController::startGrindTiming()
{
    // For a dosing time of 10000 ms the dosing timer ends at 10000 ms and the watchdog at 12000 ms
    // with the default margin, leaving the MCU 2000 ms to report the stop.
    if (!m_manualRun) {
        m_timedRunWatchdogTimer.start(int(m_dosingTimeMs) + m_intervals.timedRunMarginMs);
        m_dosingTimer.start(int(m_dosingTimeMs));
    }
    m_maxGrindTimer.start(m_intervals.maxGrindMs);
    m_refreshTimer.start(m_intervals.refreshMs);
    // start() on a running QElapsedTimer begins again from zero, which lets the second call per
    // run move the origin.
    m_grindTimer.start();
    emit grindElapsedTimeChanged();
}

void GrindController::stopGrindTimers()
{
    // Covers the timers of the run itself. The state timer, the restart pause and the
    // inconsistent-run watchdog go on, since they also serve the time after the stop.
    m_timedRunWatchdogTimer.stop();
    m_maxGrindTimer.stop();
    m_toleranceTimer.stop();
    m_pduStopDelayTimer.stop();
    m_dosingTimer.stop();
    m_refreshTimer.stop();
}

void GrindController::stopGrindTiming(bool record)
{
    stopGrindTimers();
    // An invalid timer means the timing never began or is already closed. This lets several stop
    // paths call the method without recording a grind twice.
    if (!m_grindTimer.isValid())
        return;
    // Emitted while the timer is still valid, so views read the final time. No signal follows the
    // invalidation, and they keep that value until the next start.
    emit grindElapsedTimeChanged();
    if (record && !m_grindRecipeUuid.isEmpty())
        m_sqlite->addGrind(m_grindRecipeUuid, unsigned(m_grindTimer.elapsed() / 10));
    else if (record)
        qCInfo(lcGrinding) << "GrindController: a run without recipe (motor test) is not recorded";
    m_grindTimer.invalidate();
}

// ---------------------------------------------------------------------------------------
// Motor status

void GrindController::processMcuStatusMotorRunningChanged(bool bRunning)
{
    qCInfo(lcGrinding) << "GrindController::processMcuStatusMotorRunningChanged() MOT_RUN=" << bRunning
                       << "state=" << m_grindState;
    // Comes first and in any state, because a status change can both begin and end an unwanted
    // run.
    superviseUnwantedRun();

    if (isMcuLinkClosed() && !bRunning && m_grindRunning) {
        // Closing the link clears the status; the motor did not report anything.
        m_inconsistentRunWatchdogTimer.stop();
        stopGrindTiming(m_motorReportedRunning);
        // In a post-run state the stop has already been issued; otherwise this path has to issue
        // it.
        if (!isPostRunState())
            stopGrind(true);
        finishPostRunIfDue();
        return;
    }

    switch (m_grindState) {
    case StartCommandSent:
        m_inconsistentRunWatchdogTimer.stop();
        if (bRunning) {
            // The reported run is the real beginning, so timing that the command reply may have
            // started is begun anew.
            startGrindTiming();
            if (isPduPresent())
                m_pdu->startMotor();
            m_motorReportedRunning = true;
            setGrindState(Running);
        } else {
            // A change to "not running" while the start is awaited contradicts the command.
            m_mcuFaultInconsistentMotorActuation.activate();
            stopGrind(true);
        }
        break;
    case Running:
        m_inconsistentRunWatchdogTimer.stop();
        if (bRunning) {
            // Running was entered on a report that the motor turns, so a second such report is
            // treated as inconsistent and ends the grind.
            m_mcuFaultInconsistentMotorActuation.activate();
        } else if (!m_manualRun) {
            // The end of a timed run.
        } else if (m_toleranceTimer.isActive()) {
            qCWarning(lcGrinding) << "GrindController::processMcuStatusMotorRunningChanged() expected motor stop "
                                     "from MCU when reaching max. grind time";
        } else {
            m_mcuFaultInconsistentMotorActuation.activate();
        }
        // The order matters: stopGrindTimers() also stops m_pduStopDelayTimer. Called after
        // stopGrind(), it would cancel the delay just started and leave the run in PduPostRun.
        stopGrindTiming(true);
        stopGrind(false);
        break;
    case PostRunMotorWatchdog:
        m_inconsistentRunWatchdogTimer.stop();
        if (bRunning)
            m_mcuFaultInconsistentMotorActuation.activate();
        // The grind time closes here rather than at the stop command, so it includes the motor's
        // run-down.
        stopGrindTiming(true);
        stopGrind(false);
        finishPostRunIfDue();
        break;
    default:
        break;
    }
}

// ---------------------------------------------------------------------------------------
// Stop

void GrindController::stopGrind(bool bForceManualStop)
{
    // Makes the final stop send a command even for a timed run. With false, a timed run is left to
    // the MCU, which has ended it or will end it by itself.
    if (bForceManualStop)
        m_manualRun = true;
    if (!m_grindRunning) {
        qCWarning(lcGrinding) << "GrindController::stopGrind() grind not running!";
        return;
    }
    if (isPostRunState()) {
        qCWarning(lcGrinding) << "GrindController::stopGrind() already stopped!";
        return;
    }
    // The PDU motor stops first and the grinding motor runs on for the delay, 4000 ms by default,
    // before processFinalGrindStop() is called.
    if (isPduPresent()) {
        qCInfo(lcGrinding) << "GrindController::stopGrind(): delayed stop in PDU present mode";
        setGrindState(PduPostRun);
        m_pdu->stopMotor();
        m_pduStopDelayTimer.start(m_intervals.pduStopDelayMs);
        return;
    }
    qCInfo(lcGrinding) << "GrindController::stopGrind() processFinalGrindStop, force" << bForceManualStop;
    processFinalGrindStop();
}

void GrindController::processFinalGrindStop()
{
    // Has to be active before the post-run state is set, since finishPostRunIfDue() takes a
    // post-run state without this timer for a finished pause.
    m_restartBlockerTimer.start(m_intervals.restartBlockerMs);
    // Every guard of the run ends here, so none of them fires into a later grind.
    stopGrindTimers();
    // The post-run state comes before the stop command: on a closed link its failure is
    // reported at once and must not count as a failed start.
    const bool motorRunning = m_mcu->isSystemStatusMotorRunning();
    // Read once before the stop command and used again below, so the chosen state and the chosen
    // guard match even if the status changes in between.
    setGrindState(motorRunning ? PostRunMotorWatchdog : PostRunRestartBlocking);

    // The stop command is sent for manual runs only. A timed run skips it through the
    // short-circuit and clears an earlier stop failure instead.
    if (m_manualRun && !m_mcu->manualMotorStop() && !m_frame->isMcuIgnored()) {
        qCWarning(lcGrinding) << " GrindController::processFinalGrindStop(): grinding stop command failed!";
        m_notificationCenter->raiseNotification(ZyrSqliteTypes::SqliteNotificationType_STOP_GRIND_FAILED);
    } else {
        m_notificationCenter->removeNotification(ZyrSqliteTypes::SqliteNotificationType_STOP_GRIND_FAILED);
    }
    qCInfo(lcGrinding) << "GrindController::processFinalGrindStop(): grinding stopped";

    // With a deceleration time of 800 the guard lasts 1200 + 800 = 2000 ms; a negative setting
    // counts as 0.
    if (motorRunning) {
        // The motor may run on for its configured deceleration before it reports the stop.
        m_inconsistentRunWatchdogTimer.start(m_intervals.inconsistentRunMs
                                             + qMax(0, m_settings->mcuDecelerationTime()));
    } else {
        m_inconsistentRunWatchdogTimer.stop();
        // Only a run that the MCU reported running has a grind time to record.
        stopGrindTiming(m_motorReportedRunning);
    }
}

void GrindController::processMotorRestartBlockerTimeout()
{
    qCInfo(lcGrinding) << "GrindController::processMotorRestartBlockerTimeout()";
    // A motor still running down keeps the run open until it reports the stop or its
    // guard expires.
    if (isGrindState(PostRunMotorWatchdog) && m_inconsistentRunWatchdogTimer.isActive())
        return;
    setGrindState(Idle);
}

// Idle needs both the motor's end and the elapsed pause. This handles the motor ending last;
// processMotorRestartBlockerTimeout() handles the pause ending last.
void GrindController::finishPostRunIfDue()
{
    if (isPostRunState() && !m_restartBlockerTimer.isActive())
        setGrindState(Idle);
}

void GrindController::processMcuAliveChanged(bool bAlive)
{
    // An MCU that comes back alive may report a motor still turning from before the loss.
    superviseUnwantedRun();
    // After the final stop there is nothing left to stop.
    if (bAlive || !m_grindRunning || isPostRunState())
        return;
    qCCritical(lcGrinding) << "GrindController::processMcuAliveChanged() stop grind due to lost alive";
    // Goes past stopGrind() and thus past the PDU delay, so the run ends at once.
    processFinalGrindStop();
}

// A motor the MCU reports running while no grind wants it (a stop that could not be sent
// while the link was down) is stopped again and again until the MCU reports it stopped.
// The normal run-down after a final stop is the post-run watchdog's.
bool GrindController::isMotorRunUnwanted() const
{
    return (m_grindState == Idle || m_grindState == PostRunRestartBlocking) && m_mcu->isMcuAlive()
        && m_mcu->isSystemStatusMotorRunning() && !isMcuLinkClosed();
}

void GrindController::superviseUnwantedRun()
{
    // Called on status, alive and state changes. The repeat timer doubles as the mark that an
    // unwanted run is being handled.
    if (!isMotorRunUnwanted()) {
        if (m_unwantedRunStopTimer.isActive()) {
            m_unwantedRunStopTimer.stop();
            // The failure message goes only when a living MCU reports the motor stopped. If the
            // supervision ends because the link or the MCU was lost, nothing is known and the
            // message stays.
            if (!m_mcu->isSystemStatusMotorRunning() && m_mcu->isMcuAlive())
                m_notificationCenter->removeNotification(ZyrSqliteTypes::SqliteNotificationType_STOP_GRIND_FAILED);
        }
        return;
    }
    // The next repeat is already due; sending now as well would add a stop command for each status
    // change.
    if (m_unwantedRunStopTimer.isActive())
        return;
    processUnwantedRunStopTimeout();
}

void GrindController::processUnwantedRunStopTimeout()
{
    // This call cannot loop: with the run no longer unwanted, superviseUnwantedRun() stops the
    // timer and returns.
    if (!isMotorRunUnwanted()) {
        superviseUnwantedRun();
        return;
    }
    qCWarning(lcGrinding) << "GrindController: MCU reports the motor running without a grind, stop it";
    // The result is not needed, as the command is repeated each interval, 1000 ms by default,
    // until the condition ends.
    m_mcu->manualMotorStop();
    m_unwantedRunStopTimer.start();
}

// ---------------------------------------------------------------------------------------
// Guard timers

void GrindController::processStateTimeout()
{
    // These two states wait for an answer from the MCU; the other states do not start this timer.
    if (isGrindState(McuConfigSent) || isGrindState(StartCommandSent)) {
        qCCritical(lcGrinding) << "GrindController::processStateTimeout()";
        stopGrind(true);
        m_startGrindFailed.activate();
        return;
    }
    qCWarning(lcGrinding) << "GrindController::processStateTimeout() state not mentioned" << m_grindState;
}

void GrindController::processInconsistentMotorRunWatchdogTimeout()
{
    qCCritical(lcGrinding) << "GrindController::processInconsistentMotorRunWatchdogTimeout()";
    // A motor never reported running has no grind time to record.
    stopGrindTiming(m_motorReportedRunning);
    stopGrind(true);
    m_mcuFaultInconsistentMotorActuation.activate();
    // After a final stop the pause may already be over, and then this leads to Idle. If the motor
    // still turns, superviseUnwantedRun() takes over from there.
    finishPostRunIfDue();
}

void GrindController::processTimedRunWatchdogTimeout()
{
    // The watchdog may only judge a run the MCU has confirmed; earlier states have their own
    // guards.
    if (!isGrindState(Running))
        return;
    qCCritical(lcGrinding) << "GrindController::processTimedRunWatchdogTimeout()";
    stopGrind(true);
    m_mcuFaultInconsistentMotorActuation.activate();
}

void GrindController::processDosingTimeTimeout()
{
    // The MCU ends a timed run by itself and its status change does the work, so this timer serves
    // the log alone.
    qCInfo(lcGrinding) << "grindController::processDosingTimeTimeout() expected grind run is now over - no action";
}

void GrindController::processMaxGrindDuration()
{
    qCWarning(lcGrinding) << "GrindController::processMaxGrindDuration() reaching nominal max. grind time in 5sec - "
                             "start tolerance phase";
    // A manual run that the MCU ends within this phase counts as expected and raises no fault.
    m_toleranceTimer.start(m_intervals.maxGrindToleranceMs);
}

void GrindController::processMaxGrindDurationTolerance()
{
    qCWarning(lcGrinding) << "GrindController::processMaxGrindDurationTolerance() force stopping grind";
    // With the default times the forced stop comes 295000 + 10000 = 305000 ms after the start of
    // the timing.
    stopGrind(true);
}

// ---------------------------------------------------------------------------------------
// Button

void GrindController::processStartStopButton(StartStopButtonDriver::ButtonState nButtonState)
{
    // A press while the motor is blocked is dropped here, so it does not reach the start-failed
    // message that startGrind() gives for a blocked motor.
    if (m_frame->isStandbyActive() || !m_frame->isSwUpdateIdle() || !m_uiGrindingAllowed
        || nButtonState != StartStopButtonDriver::Pressed || m_motorBlocked)
        return;

    switch (m_frame->mode()) {
    case GrindFramePeer::Mode::Classic:
    case GrindFramePeer::Mode::Time:
    case GrindFramePeer::Mode::Library:
        if (m_grindRunning)
            stopGrind(true);
        else
            startGrind();
        break;
    case GrindFramePeer::Mode::Purge:
        if (m_grindRunning) {
            m_frame->finishPurgeMode();
            stopGrind(true);
        } else {
            startGrind();
        }
        break;
    // The motor test of the set-up is not started by the button but by a direct call of
    // startGrind().
    case GrindFramePeer::Mode::Settings:
    case GrindFramePeer::Mode::Other:
        break;
    }
}

// ---------------------------------------------------------------------------------------
// Faults and motor blocking

void GrindController::setFault(AcyclicNotification& notification, bool active)
{
    // The notification itself holds the fault state that updateMotorBlocked() reads, so it has to
    // be set first.
    notification.setActive(active);
    updateMotorBlocked();
}

void GrindController::processHopperChanged(bool bDismounted)
{
    setFault(m_hopperDismounted, bDismounted);
}

void GrindController::processGrinderChamberChanged(bool bOpened)
{
    setFault(m_grinderChamberOpened, bOpened);
}

void GrindController::processMotorTimeoutChanged(bool bTimeout)
{
    // Shown only: updateMotorBlocked() reads this notification neither for the common fault nor
    // for the block.
    setFault(m_motorTimeout, bTimeout);
}

void GrindController::processMcuFaultBoardOverTempActivated(bool bActivated)
{
    setFault(m_mcuFaultBoardOverTemp, bActivated);
}

void GrindController::processMcuFaultMotorOverTempActivated(bool bActivated)
{
    setFault(m_mcuFaultMotorOverTemp, bActivated);
}

void GrindController::processMcuFaultDcOverCurrentActivated(bool bActivated)
{
    setFault(m_mcuFaultDcOverCurrent, bActivated);
}

void GrindController::processMcuFaultAcOverVoltageActivated(bool bActivated)
{
    setFault(m_mcuFaultAcOverVoltage, bActivated);
}

void GrindController::processMcuFaultAcUnderVoltageActivated(bool bActivated)
{
    if (bActivated) {
        // A short dip of the mains is no fault worth showing.
        qCWarning(lcGrinding) << "GrindController::processMcuFaultAcUnderVoltageActivated() start timer";
        // The fault is raised after 3200 ms without recovery by default. A dip of 2000 ms is
        // cancelled by the other branch and never shown.
        m_acUnderVoltageTimer.start(m_intervals.acUnderVoltageConfirmMs);
    } else {
        m_acUnderVoltageTimer.stop();
        // Needed besides stopping the timer, because the dip may have lasted long enough to be
        // raised already.
        m_mcuFaultAcUnderVoltage.deactivate();
    }
    updateMotorBlocked();
}

void GrindController::processTimeoutActivateMcuFaultAcUnderVoltage()
{
    setFault(m_mcuFaultAcUnderVoltage, true);
}

void GrindController::processMcuFaultDcOverVoltageActivated(bool bActivated)
{
    setFault(m_mcuFaultDcOverVoltage, bActivated);
}

void GrindController::processMcuFaultDcUnderVoltageActivated(bool bActivated)
{
    setFault(m_mcuFaultDcUnderVoltage, bActivated);
}

void GrindController::processMcuFaultHallSensorActivated(bool bActivated)
{
    setFault(m_mcuFaultHallSensor, bActivated);
}

void GrindController::processMcuFaultCurrentSensorActivated(bool bActivated)
{
    setFault(m_mcuFaultCurrentSensor, bActivated);
}

void GrindController::processMcuFaultRotorLockedActivated(bool bActivated)
{
    // Shown only: neither part of the common fault nor a reason to block the motor.
    m_mcuFaultRotorLocked.setActive(bActivated);
}

void GrindController::processAgsaRunningChanged(bool bRunning)
{
    // Only the AGSA's end recomputes: without it a block taken while the AGSA ran would
    // outlast it. Its start must not, or the purge, which grinds while the AGSA moves,
    // would be stopped the moment the discs start to move.
    if (!bRunning)
        updateMotorBlocked();
}

void GrindController::updateMotorBlocked()
{
    // The common fault and the motor block are separate sets. Board over-temperature belongs to
    // both, motor over-temperature only blocks, and DC over-current only counts as common.
    const bool common = m_mcuFaultBoardOverTemp.isActive() || m_mcuFaultDcOverCurrent.isActive()
        || m_mcuFaultAcOverVoltage.isActive() || m_mcuFaultAcUnderVoltage.isActive()
        || m_mcuFaultDcOverVoltage.isActive() || m_mcuFaultDcUnderVoltage.isActive() || m_mcuFaultHallSensor.isActive()
        || m_mcuFaultCurrentSensor.isActive();
    m_mcuFaultCommon.setActive(common);

    bool blocked = m_grinderChamberOpened.isActive() || m_hopperDismounted.isActive()
        || m_mcuFaultBoardOverTemp.isActive() || m_mcuFaultMotorOverTemp.isActive();
    // A running AGSA blocks as well, but only when something triggers this recomputation while it
    // runs.
    if (!blocked)
        blocked = m_frame->isAgsaRunning();
    if (!Runel::storeChanged(this, m_motorBlocked, blocked, &GrindController::motorBlockedChanged))
        return;
    // Forced, so that a timed run gets a stop command too instead of running to the end of its
    // dosing time.
    if (blocked)
        stopGrind(true);
}
