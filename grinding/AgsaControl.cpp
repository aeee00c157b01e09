/*
 * Moves the grinder's stepper until a measured disc distance equals a target, or by a counted
 * number of steps, and decides when a move is done or has failed. The process slots store measured
 * values and the stepper's running report; processDddValue() steers with them, while the progress
 * timer judges stalls and completion. Both failures and normal ends pass through
 * stopAgsaControl(), which returns the mode to Idle and tells the long-duration test. That test
 * may start its next move from inside the report, so much of the order below matters. create() has
 * to come before any move.
 */
#include "AgsaControl.h"

#include "AgsaLongDurationTest.h"
#include "DddCouple.h"
#include "EspStepperMotorDriver.h"
#include "GrindingLog.h"
#include "StoreChanged.h"

#include <cstdlib>

AgsaControl::AgsaControl(QObject* parent)
    : QObject(parent)
    , m_longDurationTest(std::make_unique<AgsaLongDurationTest>())
{
    m_progressTimer.setInterval(Intervals().progressMs);
    m_processTimer.setInterval(Intervals().processTimeoutMs);
    // Single shot, because it limits the move as a whole, whereas the progress timer repeats for
    // as long as the move lasts.
    m_processTimer.setSingleShot(true);
}

AgsaControl::~AgsaControl() = default;

// Call once: until then the stepper and couple pointers are null, and a second call would connect
// both timers twice, so that every check counted double.
void AgsaControl::create(const QString& serialNo, EspStepperMotorDriver* stepper, DddCouple* dddCouple)
{
    m_stepper = stepper;
    m_dddCouple = dddCouple;
    m_longDurationTest->create(serialNo, this, dddCouple);
    connect(&m_progressTimer, &QTimer::timeout, this, &AgsaControl::processProgressTimeout);
    connect(&m_processTimer, &QTimer::timeout, this, &AgsaControl::processProcessTimeout);
}

void AgsaControl::setIntervals(const Intervals& intervals)
{
    m_progressTimer.setInterval(intervals.progressMs);
    m_processTimer.setInterval(intervals.processTimeoutMs);
}

void AgsaControl::setTestMode(bool on)
{
    Runel::storeChanged(this, m_testMode, on, &AgsaControl::testModeChanged);
}

void AgsaControl::setTestLiveMode(bool on)
{
    Runel::storeChanged(this, m_testLiveMode, on, &AgsaControl::testLiveModeChanged);
}

void AgsaControl::setTestBlockageDetect(bool on)
{
    Runel::storeChanged(this, m_testBlockageDetect, on, &AgsaControl::testBlockageDetectChanged);
}

void AgsaControl::setTargetDddValue(int value)
{
    if (value < 0 || value > MaxDddValue || value == m_targetDddValue)
        return;
    m_targetDddValue = value;
    emit targetDddValueChanged();
}

void AgsaControl::setSteps(int steps)
{
    Runel::storeChanged(this, m_steps, steps, &AgsaControl::stepsChanged);
}

void AgsaControl::setStartFrequency(int frequency)
{
    Runel::storeChanged(this, m_startFrequency, frequency, &AgsaControl::startFrequencyChanged);
}

void AgsaControl::setRunFrequency(int frequency)
{
    // The whole range is 800 * 53.12 = 42496 steps; in the 15 s of the default process time-out
    // that needs 2833.07 steps per second, rounded up to 2834.
    if (frequency < MinRunFrequency) {
        qCWarning(lcGrinding) << "AgsaControl::setRunFrequency() refused" << frequency;
        return;
    }
    Runel::storeChanged(this, m_runFrequency, frequency, &AgsaControl::runFrequencyChanged);
}

void AgsaControl::setApproachFrequency(int frequency)
{
    // The approach band is 20 * 53.12 = 1062.4 steps and eleven checks of 400 ms last 4.4 s, which
    // gives 241.5 steps per second, rounded up to 242.
    if (frequency < MinApproachFrequency) {
        qCWarning(lcGrinding) << "AgsaControl::setApproachFrequency() refused" << frequency;
        return;
    }
    Runel::storeChanged(this, m_approachFrequency, frequency, &AgsaControl::approachFrequencyChanged);
}

// Picks the rate from the distance to the target in three bands. With the default rates and a
// target of 100, a value of 120 gives 300, 140 gives 5000 and 141 gives 10000.
int AgsaControl::calcMoveToDddFrequency(int value) const
{
    const int distance = std::abs(value - m_targetDddValue);
    if (distance <= ApproachDistance)
        return m_approachFrequency;
    if (distance > MiddleBandDistance)
        return m_runFrequency;
    // Half the run rate may lie below a high approach rate: run 4000 with approach 3000 gives 3000
    // here, not 2000, so the middle band is never slower than the approach.
    return qMax(m_runFrequency / 2, m_approachFrequency);
}

void AgsaControl::startWatchdogs()
{
    m_progressTimer.start();
    m_processTimer.start();
}

void AgsaControl::moveToDddValue(int nDddValue)
{
    setTargetDddValue(nDddValue);
    // An equal value needs its own path, since the direction and rate worked out below only make
    // sense with a distance to cover.
    if (nDddValue == m_dddValue) {
        finishAtTarget();
        return;
    }
    ++m_moveSerial;
    // Set before the controller starts: a failure in there ends in stopAgsaControl(), which sets
    // Idle, and that must not be overwritten afterwards.
    setMovingMode(MoveToDdd);
    clearFailures();
    startDddTargetController();
    // With the measurement failed the move is already over here, and timers started now would
    // guard nothing.
    if (!isFailed())
        startWatchdogs();
}

// The discs already stand at the requested value: nothing to move and nothing to guard,
// and the request ends as done. The stop is reported from the event loop, so a caller
// that starts its next move on that report (the long-duration test) does not recurse.
void AgsaControl::finishAtTarget()
{
    qCInfo(lcGrinding) << "AgsaControl: target equals the current DDD value" << m_dddValue;
    const quint64 move = ++m_moveSerial;
    m_progressTimer.stop();
    m_processTimer.stop();
    QMetaObject::invokeMethod(
        this,
        [this, move] {
            if (move == m_moveSerial)
                stopAgsaControl();
        },
        Qt::QueuedConnection);
}

void AgsaControl::startDddTargetController()
{
    qCInfo(lcGrinding) << "AgsaControl::startDddTargetController()" << m_targetDddValue;
    if (m_dddFailed) {
        setFailedNoDdd(true);
        return;
    }
    m_noProgressCount = 0;
    // A filtered value far from the raw one lags a fast move: steer by the raw value then.
    const int reference = std::abs(m_dddValue - m_rawDddValue) <= ApproachDistance ? m_dddValue : m_rawDddValue;
    // Clockwise lowers the value: from 300 to a target of 100 the difference is 200, so the motor
    // turns clockwise. The overshoot test and the sign of moveSteps() rely on the same convention.
    setDirectionCw(reference - m_targetDddValue > 0);
    m_stepper->startMotor(m_directionCw, m_startFrequency, calcMoveToDddFrequency(m_dddValue), RampFreqPerStep);
    m_longDurationTest->triggerStepStateMachine(AgsaLongDurationTest::AgsaStarted);
    // The process timer is left alone, so reversals and restarts within one move do not stretch
    // its total time.
    m_progressTimer.start();
}

void AgsaControl::setDirectionCw(bool cw)
{
    if (cw == m_directionCw)
        return;
    m_directionCw = cw;
    qCInfo(lcGrinding) << "AgsaControl::setDirectionCw() change direction CW" << cw;
    emit directionChanged(cw);
}

// Signals only a change between idle and moving; going from one kind of move straight to the other
// stays silent.
void AgsaControl::setMovingMode(MovingMode mode)
{
    const bool wasMoving = isMoving();
    m_movingMode = mode;
    if (isMoving() != wasMoving)
        emit movingChanged();
}

// Takes over the filtered value, then steers by the raw one, which processRawDddValue() must have
// stored before. Steering applies to target moves only, as step moves run without correction.
void AgsaControl::processDddValue()
{
    m_dddValue = m_dddCouple->dddValue();
    if (m_movingMode != MoveToDdd)
        return;
    if (m_rawDddValue == m_targetDddValue) {
        qCInfo(lcGrinding) << "processDddValue stop motor";
        // The progress check completes the move once the stepper has stopped.
        m_stepper->stopMotor();
        return;
    }
    m_stepper->changeRunFrequency(calcMoveToDddFrequency(m_rawDddValue));
    const bool overshoot
        = (m_rawDddValue > m_targetDddValue && !m_directionCw) || (m_rawDddValue < m_targetDddValue && m_directionCw);
    // A sample can skip the exact target: clockwise towards 100, raw values of 102 and then 99
    // never match it. The controller is then started anew and chooses its direction again.
    if (overshoot)
        startDddTargetController();
}

void AgsaControl::processRawDddValue()
{
    m_rawDddValue = m_dddCouple->rawDddValue();
}

void AgsaControl::processDddFailed()
{
    const bool failed = m_dddCouple->isDddFailed();
    qCWarning(lcGrinding) << "processDddFailed()" << failed;
    if (failed == m_dddFailed)
        return;
    m_dddFailed = failed;
    if (isRunning())
        setFailedNoDdd(true);
}

void AgsaControl::processRunningChanged(bool bIsRunning)
{
    m_running = bIsRunning;
    // Latched, because the steps may be over before the next progress check, which would then see
    // only a stopped motor.
    if (bIsRunning && m_movingMode == MoveSteps)
        m_stepperRan = true;
    emit runningChanged(bIsRunning);
}

// Compares the filtered value with the one at the previous check; only a change of more than 10
// units counts as progress. Besides finding stalls, this is where target moves and guarded step
// moves are completed.
void AgsaControl::processProgressTimeout()
{
    const bool progress = std::abs(m_dddValue - m_progressReference) > ProgressUnits;
    if (m_movingMode == MoveToDdd) {
        // True only at the check where the distance crosses into the approach band, so one entry
        // is signalled once.
        if (std::abs(m_progressReference - m_targetDddValue) > ApproachDistance
            && std::abs(m_dddValue - m_targetDddValue) <= ApproachDistance) {
            qCInfo(lcGrinding) << "AgsaControl::processProgressTimeout() approach target";
            emit approachTarget();
        }
        m_noProgressCount = progress ? 0 : m_noProgressCount + 1;
        m_progressReference = m_dddValue;
        // At 300 steps per second a check interval of 400 ms covers only about 2.3 units, never
        // enough to count as progress. The approach is therefore allowed ten such checks and fails
        // on the eleventh, the faster bands on the third.
        const int limit = calcMoveToDddFrequency(m_dddValue) == m_approachFrequency ? 10 : 2;
        // processDddValue() stops the motor on the raw value, so the filtered one may still be on
        // its way. A motor that stays stopped off target is started again at each check until the
        // process time-out ends the move.
        if (!isRunning()) {
            if (m_dddValue == m_targetDddValue) {
                qCInfo(lcGrinding) << "AgsaControl::processProgressTimeout() reach target";
                stopAgsaControl();
            } else {
                qCInfo(lcGrinding) << "AgsaControl::processProgressTimeout() restart stopped motor to reach target";
                startDddTargetController();
            }
            return;
        }
        if (m_noProgressCount > limit)
            blockage();
        return;
    }
    // A step move whose stepper has made its steps is done, not blocked. One the stepper
    // never ran (fault pin) is counted like a stalled move and ends as a blockage.
    if (m_movingMode == MoveSteps && !isRunning() && (m_stepperRan || m_dddValue != m_stepStartDddValue)) {
        stopAgsaControl();
        return;
    }
    m_noProgressCount = progress ? 0 : m_noProgressCount + 1;
    m_progressReference = m_dddValue;
    if (m_noProgressCount > 2)
        blockage();
}

// Detection can be switched off in test mode only; outside it the switch has no effect and a stall
// always fails the move.
void AgsaControl::blockage()
{
    if (m_testMode && !m_testBlockageDetect)
        return;
    qCWarning(lcGrinding) << "AgsaControl::processProgressTimeout() blockage";
    setFailedBlockage(true);
}

void AgsaControl::processProcessTimeout()
{
    qCWarning(lcGrinding) << "AgsaControl::processProcessTimeout()";
    setFailedTimeout(true);
}

void AgsaControl::setFailedTimeout(bool failed)
{
    setFailedFlag(&m_failedTimeout, failed);
}

void AgsaControl::setFailedBlockage(bool failed)
{
    setFailedFlag(&m_failedBlockage, failed);
}

void AgsaControl::setFailedNoDdd(bool failed)
{
    setFailedFlag(&m_failedNoDdd, failed);
}

// Setting a flag to the value it has does nothing, so one failure is reported and stops the move
// once. Clearing only signals.
void AgsaControl::setFailedFlag(bool* flag, bool failed)
{
    if (*flag == failed)
        return;
    *flag = failed;
    emit failedChanged(isFailed());
    if (failed) {
        // The test must hear of the failure before the stop, and the flag stays set during both,
        // which is how it tells this stop from a successful one.
        m_longDurationTest->triggerStepStateMachine(AgsaLongDurationTest::AgsaFailed);
        stopAgsaControl();
    }
}

void AgsaControl::clearFailures()
{
    setFailedTimeout(false);
    setFailedBlockage(false);
    setFailedNoDdd(false);
}

void AgsaControl::stopAgsaControl()
{
    qCInfo(lcGrinding) << "AgsaControl::stopAgsaControl()";
    // The running report lags a start by a frame: a move just started must stop too.
    if (isRunning() || m_movingMode != Idle)
        m_stepper->stopMotor();
    m_progressTimer.stop();
    m_processTimer.stop();
    setMovingMode(Idle);
    // May start the next move before it returns. Motor, timers and mode are therefore settled
    // first, and nothing after it may touch them.
    m_longDurationTest->triggerStepStateMachine(AgsaLongDurationTest::AgsaStopped);
    emit controllerStopped();
}

// The sign of nSteps is the direction, negative being clockwise. Without the watchdogs there is no
// progress check to notice the end of the steps, so the caller has to end or replace the move
// itself.
void AgsaControl::moveSteps(int nSteps, int nStartFrequency, int nRunFrequency, bool bIgnoreDddFailed, bool bNoWatchdog)
{
    qCInfo(lcGrinding).nospace() << "moveSteps() " << nSteps << " Steps, " << nRunFrequency << "Hz (run), ignore DDD "
                                 << bIgnoreDddFailed << ", no WDG " << bNoWatchdog;
    clearFailures();
    if (m_dddFailed && !bIgnoreDddFailed) {
        setFailedNoDdd(true);
        return;
    }
    m_progressReference = m_dddValue;
    m_noProgressCount = 0;
    ++m_moveSerial;
    // A motor still turning from an earlier move counts as having run, since no new running report
    // need follow.
    m_stepperRan = isRunning();
    // A value that differs from this one later also proves that the motor moved, even if no
    // running report came.
    m_stepStartDddValue = m_dddValue;
    setMovingMode(MoveSteps);
    m_stepper->startMotorSteps(nSteps < 0, std::abs(nSteps), nStartFrequency, nRunFrequency, RampFreqPerStep);
    if (!bNoWatchdog && !isFailed())
        startWatchdogs();
}

void AgsaControl::moveStepsToDddValue(int nDddValue)
{
    setTargetDddValue(nDddValue);
    if (nDddValue == m_dddValue) {
        finishAtTarget();
        return;
    }
    qCDebug(lcGrinding) << "moveStepsToDddValue: " << nDddValue;
    // From 100 to 250 this is 150 * 53.12 = 7968 steps, counterclockwise. The fraction is cut off,
    // so one unit is 53 steps, and the result is not corrected against the measurement.
    moveSteps(int((nDddValue - m_dddValue) * StepsPerDddUnit), m_startFrequency, m_runFrequency, false, false);
}

void AgsaControl::moveRightBounce()
{
    qCDebug(lcGrinding) << "moveRightBounce";
    // 84992 steps are 1600 units, twice the range; at the default run rate they take about 8.5 s,
    // inside the process time-out.
    moveSteps(-BounceSteps, m_startFrequency, m_runFrequency, false, false);
}

void AgsaControl::moveLeftBounce()
{
    qCDebug(lcGrinding) << "moveLeftBounce";
    moveSteps(BounceSteps, m_startFrequency, m_runFrequency, false, false);
}

void AgsaControl::incrementTargetDddValue()
{
    // Dropped at the limit, before the adjustment could reset the count or restart the timers.
    if (m_targetDddValue >= MaxDddValue)
        return;
    fineAdjust(1);
}

void AgsaControl::decrementTargetDddValue()
{
    if (m_targetDddValue <= 0)
        return;
    fineAdjust(-1);
}

void AgsaControl::fineAdjust(int delta)
{
    // Each adjustment gives the move its full allowance of checks again.
    m_noProgressCount = 0;
    if (isRunning()) {
        // The running loop follows the new target.
        startWatchdogs();
        setTargetDddValue(m_targetDddValue + delta);
    } else {
        // Guards only a move that actually starts.
        moveToDddValue(m_targetDddValue + delta);
    }
}
