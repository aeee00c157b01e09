/*
 * Declares the controller for the grinding motor together with its states, its times and the peers
 * it works on. Construct it, call create() with the peers, then drive it through startGrind(),
 * stopGrind() and the public slots, which take in the MCU's replies, status and faults. The slots
 * move m_grindState, and from it follow m_grindRunning and the signals for the user interface.
 * Timers owned by the object guard the waiting states and call the private slots.
 */
#pragma once

#include "NotificationCenter.h"
#include "StartStopButtonDriver.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

// Used here as pointers only, so declarations are enough. AcyclicNotification members and the
// button state need the full headers above.
class EspDcHallMotorDriver;
class GrindFramePeer;
class GrindRecipePeer;
class McuDriver;
class SettingsSerializer;
class SqliteInterface;

// Runs one grind at a time: configures and starts the grinding motor through the MCU,
// guards the run with timers, stops it, records the grind time and then holds off any
// new start for a pause. Also turns the MCU's status and fault bits into notifications
// and decides whether the motor is blocked. The only component that commands the motor.
class GrindController : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int maxGrindDuration READ maxGrindDuration CONSTANT)
    Q_PROPERTY(bool grindRunning READ isGrindRunning NOTIFY grindRunningChanged)
    Q_PROPERTY(qlonglong grindElapsedTime READ grindElapsedTime NOTIFY grindElapsedTimeChanged)
    Q_PROPERTY(
        bool uiGrindingAllowed READ isUiGrindingAllowed WRITE setUiGrindingAllowed NOTIFY uiGrindingAllowedChanged)

public:
    // The usual path is Idle, McuConfigSent, StartCommandSent, Running, then PduPostRun if a PDU
    // is present, one of the two post-run states and Idle again. Purge and motor test skip
    // McuConfigSent.
    enum GrindState {
        Idle = 0,
        McuConfigSent = 1,
        StartCommandSent = 2,
        Running = 3,
        PduPostRun = 4,
        StopCommandSent = 5, // reserved
        RestartBlockage = 6, // reserved
        // Stop issued while the motor still turned; waits for its stop report.
        PostRunMotorWatchdog = 7,
        // Stop issued with the motor already at rest; only the restart pause is left.
        PostRunRestartBlocking = 8,
    };
    Q_ENUM(GrindState)

    static constexpr int MaxGrindDurationMs = 295000;

    // The guard and pause times; tests shorten them.
    struct Intervals
    {
        int stateTimeoutMs = 1800;
        int pduStopDelayMs = 4000;
        int restartBlockerMs = 3000;
        // Shorter than stateTimeoutMs, so a start without motor status ends as inconsistent
        // actuation. After a stop the configured deceleration time is added.
        int inconsistentRunMs = 1200;
        int acUnderVoltageConfirmMs = 3200;
        int refreshMs = 35;
        int timedRunMarginMs = 2000;
        int maxGrindMs = MaxGrindDurationMs;
        // Added after maxGrindMs, so a manual run is forced to stop after 305000 ms by default.
        int maxGrindToleranceMs = 10000;
        // Repeat of the stop command while the MCU reports a motor that should not run.
        int unwantedRunStopMs = 1000;
    };

    // Not owned; all must outlive the controller.
    struct Peers
    {
        McuDriver* mcuDriver = nullptr;
        SettingsSerializer* settings = nullptr;
        SqliteInterface* sqliteInterface = nullptr;
        NotificationCenter* notificationCenter = nullptr;
        // May stay null, unlike the other peers, which are used unchecked.
        EspDcHallMotorDriver* pduMotorDriver = nullptr;
        GrindFramePeer* frame = nullptr;
        GrindRecipePeer* recipes = nullptr;
    };

    explicit GrindController(QObject* parent = nullptr);
    ~GrindController() override;

    void create(const Peers& peers);
    void setIntervals(const Intervals& intervals);
    const Intervals& intervals() const { return m_intervals; }

    int maxGrindDuration() const { return MaxGrindDurationMs; }
    bool isGrindRunning() const { return m_grindRunning; }
    qlonglong grindElapsedTime() const;
    bool isUiGrindingAllowed() const { return m_uiGrindingAllowed; }
    void setUiGrindingAllowed(bool allowed);

    GrindState grindState() const { return m_grindState; }
    bool isGrindState(GrindState state) const { return m_grindState == state; }
    bool isGrindingAllowed() const;
    bool isMotorBlocked() const { return m_motorBlocked; }

    Q_INVOKABLE void startGrind();
    // With true the MCU is sent a stop command in any case; with false only a manual run gets one.
    // Ignored when no grind runs or the final stop has been issued.
    Q_INVOKABLE void stopGrind(bool bForceManualStop);

public slots:
    void processMcuStatusMotorRunningChanged(bool bRunning);
    void processStartStopButton(StartStopButtonDriver::ButtonState nButtonState);
    // Also the direct way to stop without the PDU delay.
    void processFinalGrindStop();
    void processMcuAliveChanged(bool bAlive);
    void processMsgMotorActuationFinished(bool bSuccess);
    void processMsgMotorTimedRunFinished(bool bSuccess);
    void processMotorConfigFinished(bool bSuccess);
    void processAgsaRunningChanged(bool bRunning);

    // MCU status and fault bits.
    void processHopperChanged(bool bDismounted);
    void processGrinderChamberChanged(bool bOpened);
    void processMotorTimeoutChanged(bool bTimeout);
    void processMcuFaultBoardOverTempActivated(bool bActivated);
    void processMcuFaultMotorOverTempActivated(bool bActivated);
    void processMcuFaultDcOverCurrentActivated(bool bActivated);
    void processMcuFaultAcOverVoltageActivated(bool bActivated);
    void processMcuFaultAcUnderVoltageActivated(bool bActivated);
    void processMcuFaultDcOverVoltageActivated(bool bActivated);
    void processMcuFaultDcUnderVoltageActivated(bool bActivated);
    void processMcuFaultHallSensorActivated(bool bActivated);
    void processMcuFaultCurrentSensorActivated(bool bActivated);
    void processMcuFaultRotorLockedActivated(bool bActivated);

signals:
    // Follows grindRunningChanged() when the state leaves Idle, which is before the motor turns.
    void grindStarted();
    // Comes with the return to Idle, so after a motor run it also waits for the restart pause.
    void grindStopped();
    void grindRunningChanged(bool running);
    // Repeats every 35 ms by default while the time is measured, and marks the reset and the final
    // value.
    void grindElapsedTimeChanged();
    void uiGrindingAllowedChanged();
    void motorBlockedChanged(bool bMotorBlocked);

private slots:
    void processStateTimeout();
    void processMotorRestartBlockerTimeout();
    void processInconsistentMotorRunWatchdogTimeout();
    void processTimedRunWatchdogTimeout();
    void processDosingTimeTimeout();
    void processMaxGrindDuration();
    void processMaxGrindDurationTolerance();
    void processTimeoutActivateMcuFaultAcUnderVoltage();
    void processUnwantedRunStopTimeout();

private:
    // The one place that changes m_grindState, which keeps m_grindRunning, the state timer and the
    // unwanted-run check in step with it.
    void setGrindState(GrindState state);
    void setGrindRunning(bool running);
    void sendMcuConfig(int motorSpeed);
    void sendMotorStartCommand();
    void startGrindTiming();
    void stopGrindTimers();
    // Closes the measurement; with record set, the time is stored if the run has a recipe. Further
    // calls for the same run do nothing more than stop timers.
    void stopGrindTiming(bool record);
    bool isPostRunState() const;
    bool isPduPresent() const;
    bool isMcuLinkClosed() const;
    void finishPostRunIfDue();
    bool isMotorRunUnwanted() const;
    void superviseUnwantedRun();
    void processMotorCommandFailure(const char* logText);
    void setFault(AcyclicNotification& notification, bool active);
    void updateMotorBlocked();

    McuDriver* m_mcu = nullptr;
    SettingsSerializer* m_settings = nullptr;
    SqliteInterface* m_sqlite = nullptr;
    NotificationCenter* m_notificationCenter = nullptr;
    EspDcHallMotorDriver* m_pdu = nullptr;
    GrindFramePeer* m_frame = nullptr;
    GrindRecipePeer* m_recipes = nullptr;

    // In the order they are created on the centre.
    AcyclicNotification m_hopperDismounted;
    AcyclicNotification m_grinderChamberOpened;
    AcyclicNotification m_motorTimeout;
    AcyclicNotification m_startGrindFailed;
    AcyclicNotification m_mcuFaultCommon;
    AcyclicNotification m_mcuFaultBoardOverTemp;
    AcyclicNotification m_mcuFaultMotorOverTemp;
    AcyclicNotification m_mcuFaultDcOverCurrent;
    AcyclicNotification m_mcuFaultAcOverVoltage;
    AcyclicNotification m_mcuFaultAcUnderVoltage;
    AcyclicNotification m_mcuFaultDcOverVoltage;
    AcyclicNotification m_mcuFaultDcUnderVoltage;
    AcyclicNotification m_mcuFaultHallSensor;
    AcyclicNotification m_mcuFaultCurrentSensor;
    AcyclicNotification m_mcuFaultRotorLocked;
    AcyclicNotification m_mcuFaultInconsistentMotorActuation;

    GrindState m_grindState = Idle;
    bool m_grindRunning = false;
    bool m_uiGrindingAllowed = true;
    bool m_motorBlocked = false;
    // True if the motor runs until it is told to stop. A forced stop also sets it, so that the
    // stop command is sent.
    bool m_manualRun = false;
    // The run reached Running, so its time is worth recording.
    bool m_motorReportedRunning = false;
    // Valid only while m_manualRun is false at the start; a manual run leaves the value of an
    // earlier one in place.
    unsigned m_dosingTimeMs = 0;
    // The recipe the running grind started with; the grind is recorded under it whatever
    // the mode is when it ends.
    QString m_grindRecipeUuid;
    // Valid exactly while a grind time is open, which is what keeps a run from being recorded
    // twice.
    QElapsedTimer m_grindTimer;
    Intervals m_intervals;

    QTimer m_stateTimer;
    QTimer m_pduStopDelayTimer;
    // Its being active means that the minimum pause since the last final stop is not over.
    QTimer m_restartBlockerTimer;
    // Serves twice: waiting for the motor to report running after a start, and to report its stop
    // afterwards.
    QTimer m_inconsistentRunWatchdogTimer;
    QTimer m_acUnderVoltageTimer;
    QTimer m_refreshTimer;
    QTimer m_timedRunWatchdogTimer;
    QTimer m_maxGrindTimer;
    QTimer m_toleranceTimer;
    QTimer m_dosingTimer;
    // Repeating, not single-shot; active as long as an unwanted motor run is being stopped.
    QTimer m_unwantedRunStopTimer;
};
