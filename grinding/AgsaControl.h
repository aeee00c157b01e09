#pragma once

#include <QObject>
#include <QTimer>

#include <memory>

class AgsaLongDurationTest;
class DddCouple;
class EspStepperMotorDriver;

// The automatic grind-size adjustment: drives the AGSA stepper until the disc distance
// that DddCouple measures equals the target, with step and bounce moves for service and
// fine adjustment by one unit. A progress check and a process time-out guard every move;
// failures are held in three flags until the next move starts.
class AgsaControl : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool testMode READ testMode WRITE setTestMode NOTIFY testModeChanged)
    Q_PROPERTY(bool testLiveMode READ testLiveMode WRITE setTestLiveMode NOTIFY testLiveModeChanged)
    Q_PROPERTY(
        bool testBlockageDetect READ testBlockageDetect WRITE setTestBlockageDetect NOTIFY testBlockageDetectChanged)
    Q_PROPERTY(bool failed READ isFailed NOTIFY failedChanged)
    Q_PROPERTY(bool running READ isRunning NOTIFY runningChanged)
    // A move is under way from its command on; the running report lags it by a frame.
    Q_PROPERTY(bool moving READ isMoving NOTIFY movingChanged)
    Q_PROPERTY(int targetDddValue READ targetDddValue WRITE setTargetDddValue NOTIFY targetDddValueChanged)
    Q_PROPERTY(int steps READ steps WRITE setSteps NOTIFY stepsChanged)
    Q_PROPERTY(int startFrequency READ startFrequency WRITE setStartFrequency NOTIFY startFrequencyChanged)
    Q_PROPERTY(int runFrequency READ runFrequency WRITE setRunFrequency NOTIFY runFrequencyChanged)
    Q_PROPERTY(int approachFrequency READ approachFrequency WRITE setApproachFrequency NOTIFY approachFrequencyChanged)
    // The lowest rates the setters accept, for the screens that offer them.
    Q_PROPERTY(int minRunFrequency READ minRunFrequency CONSTANT)
    Q_PROPERTY(int minApproachFrequency READ minApproachFrequency CONSTANT)

public:
    enum MovingMode { Idle = 0, MoveToDdd = 1, MoveSteps = 2 };
    Q_ENUM(MovingMode)

    static constexpr double StepsPerDddUnit = 53.12;
    static constexpr int MaxDddValue = 800;
    static constexpr int RampFreqPerStep = 50;
    static constexpr int BounceSteps = 84992;
    // Within this distance of the target the loop runs at the approach rate.
    static constexpr int ApproachDistance = 20;
    static constexpr int MiddleBandDistance = 40;
    // More than this many units between two progress checks is progress.
    static constexpr int ProgressUnits = 10;

    // Rates the loop can run without tripping its own guards: the run rate must cross the
    // whole range before the process time-out, the approach rate the approach band before
    // the approach-speed blockage limit (eleven checks).
    static constexpr int MinRunFrequency = 2834;
    static constexpr int MinApproachFrequency = 242;

    struct Intervals
    {
        int progressMs = 400;
        int processTimeoutMs = 15000;
    };

    explicit AgsaControl(QObject* parent = nullptr);
    ~AgsaControl() override;

    void create(const QString& serialNo, EspStepperMotorDriver* stepper, DddCouple* dddCouple);
    // Shorter guards for tests; the defaults are the product's.
    void setIntervals(const Intervals& intervals);
    int minRunFrequency() const { return MinRunFrequency; }
    int minApproachFrequency() const { return MinApproachFrequency; }

    AgsaLongDurationTest* longDurationTest() const { return m_longDurationTest.get(); }

    bool testMode() const { return m_testMode; }
    bool testLiveMode() const { return m_testLiveMode; }
    bool testBlockageDetect() const { return m_testBlockageDetect; }
    bool isFailedTimeout() const { return m_failedTimeout; }
    bool isFailedBlockage() const { return m_failedBlockage; }
    bool isFailedNoDdd() const { return m_failedNoDdd; }
    bool isFailed() const { return m_failedTimeout || m_failedBlockage || m_failedNoDdd; }
    // The AGSA stepper's running report, as processRunningChanged last received it.
    bool isRunning() const { return m_running; }
    bool isDirectionCw() const { return m_directionCw; }
    MovingMode movingMode() const { return m_movingMode; }
    bool isMoving() const { return m_movingMode != Idle; }
    int targetDddValue() const { return m_targetDddValue; }
    int steps() const { return m_steps; }
    int startFrequency() const { return m_startFrequency; }
    int runFrequency() const { return m_runFrequency; }
    int approachFrequency() const { return m_approachFrequency; }

    void setTestMode(bool on);
    void setTestLiveMode(bool on);
    void setTestBlockageDetect(bool on);
    void setTargetDddValue(int value);
    void setSteps(int steps);
    void setStartFrequency(int frequency);
    // Refuse rates below MinRunFrequency / MinApproachFrequency.
    void setRunFrequency(int frequency);
    void setApproachFrequency(int frequency);

    int calcMoveToDddFrequency(int value) const;

    Q_INVOKABLE void stopAgsaControl();
    Q_INVOKABLE void moveSteps(int nSteps, int nStartFrequency, int nRunFrequency, bool bIgnoreDddFailed,
                               bool bNoWatchdog);
    Q_INVOKABLE void moveToDddValue(int nDddValue);
    Q_INVOKABLE void moveStepsToDddValue(int nDddValue);
    Q_INVOKABLE void moveRightBounce();
    Q_INVOKABLE void moveLeftBounce();
    Q_INVOKABLE void incrementTargetDddValue();
    Q_INVOKABLE void decrementTargetDddValue();

public slots:
    void processDddValue();
    void processRawDddValue();
    void processDddFailed();
    void processRunningChanged(bool bIsRunning);
    void processProgressTimeout();
    void processProcessTimeout();

signals:
    void testModeChanged();
    void testLiveModeChanged();
    void testBlockageDetectChanged();
    void failedChanged(bool bFailed);
    void runningChanged(bool bIsRunning);
    void movingChanged();
    void targetDddValueChanged();
    void stepsChanged();
    void startFrequencyChanged();
    void runFrequencyChanged();
    void approachFrequencyChanged();
    void directionChanged(bool bDirectionCw);
    void approachTarget();
    void controllerStopped();

private:
    void startDddTargetController();
    void startWatchdogs();
    void setDirectionCw(bool cw);
    void setMovingMode(MovingMode mode);
    void setFailedTimeout(bool failed);
    void setFailedBlockage(bool failed);
    void setFailedNoDdd(bool failed);
    void setFailedFlag(bool* flag, bool failed);
    void clearFailures();
    void blockage();
    void fineAdjust(int delta);
    void finishAtTarget();

    EspStepperMotorDriver* m_stepper = nullptr;
    DddCouple* m_dddCouple = nullptr;
    QTimer m_progressTimer;
    QTimer m_processTimer;

    bool m_testMode = false;
    bool m_testLiveMode = false;
    bool m_testBlockageDetect = true;
    int m_targetDddValue = 0;
    int m_dddValue = 0;
    int m_rawDddValue = 0;
    int m_progressReference = 0;
    int m_noProgressCount = 0;
    bool m_dddFailed = false;
    bool m_failedTimeout = false;
    bool m_failedBlockage = false;
    bool m_failedNoDdd = false;
    MovingMode m_movingMode = Idle;
    int m_steps = 1000;
    int m_startFrequency = 4000;
    int m_runFrequency = 10000;
    int m_approachFrequency = 300;
    bool m_directionCw = false;
    bool m_running = false;
    // The stepper reported running since the current step move began.
    bool m_stepperRan = false;
    int m_stepStartDddValue = 0;
    // Counts move starts, so a finish queued for an earlier request cannot end a later move.
    quint64 m_moveSerial = 0;
    // Last, so that it goes first: its handlers use this object.
    std::unique_ptr<AgsaLongDurationTest> m_longDurationTest;
};
