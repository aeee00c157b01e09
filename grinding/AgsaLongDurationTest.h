#pragma once

#include <QDateTime>
#include <QObject>
#include <QQueue>
#include <QString>
#include <QTimer>

class AgsaControl;
class DddCouple;

// Service and production runs of the AGSA mechanism: back and forth between two grind
// sizes (manual), through four overlapping windows and the whole range (stress and
// production), or a step count forwards and backwards (steps). Counts cycles and
// failures, aborts after ten failures in a row and logs every DDD value to a CSV file
// that is rotated and archived with zip. The controller owns it and feeds it the start,
// stop and failure events of its moves.
class AgsaLongDurationTest : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool loggingEnabled READ loggingEnabled WRITE setLoggingEnabled NOTIFY loggingEnabledChanged)
    Q_PROPERTY(
        int manualStartDddValue READ manualStartDddValue WRITE setManualStartDddValue NOTIFY manualStartDddValueChanged)
    Q_PROPERTY(
        int manualStopDddValue READ manualStopDddValue WRITE setManualStopDddValue NOTIFY manualStopDddValueChanged)
    Q_PROPERTY(int manualCyclesNum READ manualCyclesNum WRITE setManualCyclesNum NOTIFY manualCyclesNumChanged)
    Q_PROPERTY(int testSteps READ testSteps WRITE setTestSteps NOTIFY testStepsChanged)
    Q_PROPERTY(int stepCycle READ stepCycle NOTIFY stepCycleChanged)
    Q_PROPERTY(int totalCycle READ totalCycle NOTIFY totalCycleChanged)
    Q_PROPERTY(int stressStep0to200Cycle READ stressStep0to200Cycle NOTIFY stressStep0to200CycleChanged)
    Q_PROPERTY(int stressStep200to400Cycle READ stressStep200to400Cycle NOTIFY stressStep200to400CycleChanged)
    Q_PROPERTY(int stressStep400to600Cycle READ stressStep400to600Cycle NOTIFY stressStep400to600CycleChanged)
    Q_PROPERTY(int stressStep600to800Cycle READ stressStep600to800Cycle NOTIFY stressStep600to800CycleChanged)
    Q_PROPERTY(bool running READ isRunning NOTIFY runningChanged)

public:
    enum StepState { StepIdle = 0, Init = 1, MoveToStart = 2, MoveToStop = 3, MoveForward = 4, MoveBackward = 5 };
    Q_ENUM(StepState)
    enum MetaState {
        Idle = 0,
        Manual = 1,
        StepsTest = 2,
        StressStep0to200 = 3,
        StressStep200to400 = 4,
        StressStep400to600 = 5,
        StressStep600to800 = 6,
        StressStep0to800 = 7
    };
    Q_ENUM(MetaState)
    enum StepStateAction {
        None = 0,
        Started = 1,
        AgsaStarted = 2,
        AgsaStopped = 3,
        AgsaFailed = 4,
        WatchdogTimeout = 5,
        MotorStopped = 6
    };
    Q_ENUM(StepStateAction)
    enum MetaStateAction { StartManualTest = 0, StartStressTest = 1, StartStepsTest = 2, NextTestStep = 3 };
    Q_ENUM(MetaStateAction)

    static constexpr int MaxDddValue = 800;

    // What differs between the grinder and the test station, and what tests shorten.
    struct Options
    {
        QString logDir = QStringLiteral("/log/DorvaQoSivraAgsaLdtLogs");
        QString archiveDir = QStringLiteral("/storage/DorvaQoSivraAgsaLdtLogs");
        // The grinder keeps logging on whatever the screens write; the test station switches it.
        bool loggingSwitchable = false;
        // The test station makes sure both folders exist when the test is created.
        bool createLogDirs = false;
        qint64 rotateBytes = 5000000;
        int keptArchives = 100;
        int watchdogMs = 30000;
    };

    explicit AgsaLongDurationTest(QObject* parent = nullptr);
    ~AgsaLongDurationTest() override;

    void setOptions(const Options& options);
    // Archives the logs an interrupted test left behind.
    void create(const QString& serialNo, AgsaControl* agsaControl, DddCouple* dddCouple);

    QString serialNo() const { return m_serialNo; }
    bool loggingEnabled() const { return m_loggingEnabled; }
    void setLoggingEnabled(bool enabled);
    int manualStartDddValue() const { return m_manualStartDddValue; }
    int manualStopDddValue() const { return m_manualStopDddValue; }
    int manualCyclesNum() const { return m_manualCyclesNum; }
    int testSteps() const { return m_testSteps; }
    // Keep start at or below stop: a start above the stop raises the stop, and back.
    void setManualStartDddValue(int value);
    void setManualStopDddValue(int value);
    void setManualCyclesNum(int cycles);
    void setTestSteps(int steps);
    int stepCycle() const { return m_stepCycle; }
    int totalCycle() const { return m_totalCycle; }
    int stressStep0to200Cycle() const { return m_windowCycles[0]; }
    int stressStep200to400Cycle() const { return m_windowCycles[1]; }
    int stressStep400to600Cycle() const { return m_windowCycles[2]; }
    int stressStep600to800Cycle() const { return m_windowCycles[3]; }
    bool isRunning() const { return m_metaState != Idle; }
    MetaState metaState() const { return m_metaState; }
    StepState stepState() const { return m_stepState; }
    int failureTotal() const { return m_failureTotal; }
    QString logFilePath() const;

    Q_INVOKABLE void startManualTest();
    Q_INVOKABLE void startStressTest();
    Q_INVOKABLE void startProductionTest();
    Q_INVOKABLE void startStepsTest();
    Q_INVOKABLE void userStopTest();
    void stopTest();

    void triggerStepStateMachine(StepStateAction action);

public slots:
    void processDddValue();
    void processWatchdogTimeout();
    void processMotorRunningChanged(bool bIsRunning);

signals:
    void loggingEnabledChanged();
    void manualStartDddValueChanged();
    void manualStopDddValueChanged();
    void manualCyclesNumChanged();
    void testStepsChanged();
    void stepCycleChanged();
    void totalCycleChanged();
    void stressStep0to200CycleChanged();
    void stressStep200to400CycleChanged();
    void stressStep400to600CycleChanged();
    void stressStep600to800CycleChanged();
    void runningChanged(bool bRunning);
    // An archive run has ended; ok when zip succeeded and the log is gone.
    void logArchived(const QString& zipPath, bool ok);

private:
    void startTest(MetaStateAction action, int watchdogMs, int cyclesPerWindow);
    void triggerMetaStateMachine(MetaStateAction action);
    void startMetaTestStep(int start, int stop, int cycles);
    void resetCycles();
    void setStepCycle(int cycle);
    void setTotalCycle(int cycle);
    void setWindowCycle(int window, int cycle);
    void moveToIntendedEnd(StepState state);
    void countFailure();
    bool abortOnFailures();
    void success();

    void writeHeader();
    void writeDataRow(const QString& remark);
    void writeLine(const QString& line, bool timeStamp);
    void zipLogFile();
    void archive(const QString& logPath, const QString& zipPath);
    void archiveNext();
    void pruneArchives();
    QString fileBaseName(int fileNumber) const;

    Options m_options;
    QString m_serialNo;
    QString m_fileSerialNo;
    AgsaControl* m_agsaControl = nullptr;
    DddCouple* m_dddCouple = nullptr;
    bool m_loggingEnabled = true;
    int m_manualStartDddValue = 0;
    int m_manualStopDddValue = 0;
    int m_manualCyclesNum = 0;
    int m_testSteps = 0;
    int m_startDddValue = 0;
    int m_stopDddValue = 0;
    int m_cycleTarget = 0;
    int m_stepCycle = 0;
    int m_totalCycle = 0;
    int m_windowCycles[4] = { 0, 0, 0, 0 };
    StepState m_stepState = StepIdle;
    MetaState m_metaState = Idle;
    QDateTime m_testStart;
    // The start time as the log names carry it; a second test started within the same
    // second gets a counter, so it never writes into the first one's file.
    QString m_sessionStamp;
    int m_sessionsThisSecond = 0;
    int m_failureTotal = 0;
    int m_consecutiveFailures = 0;
    int m_logFileNumber = 0;
    int m_cyclesPerWindow = 0;
    QTimer m_watchdog;
    // Logs waiting for zip: one run at a time, however many logs a restart left behind.
    struct PendingArchive
    {
        QString logPath;
        QString zipPath;
    };
    QQueue<PendingArchive> m_pendingArchives;
    bool m_archiving = false;
};
