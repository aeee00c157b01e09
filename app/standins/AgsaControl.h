#pragma once

#include "StandinTrace.h"

#include <QObject>

// Forward declarations are enough, as create() takes pointers to these classes and never uses
// them.
class DddCouple;
class EspStepperMotorDriver;

// Stand-in until the real long-duration test lands: keeps its settings values.
class AgsaLongDurationTest : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int manualCyclesNum READ manualCyclesNum WRITE setManualCyclesNum NOTIFY manualCyclesNumChanged)
    Q_PROPERTY(int testSteps READ testSteps WRITE setTestSteps NOTIFY testStepsChanged)
    Q_PROPERTY(int manualStartDddValue READ manualStartDddValue WRITE setManualStartDddValue NOTIFY manualStartDddValueChanged)
    Q_PROPERTY(int manualStopDddValue READ manualStopDddValue WRITE setManualStopDddValue NOTIFY manualStopDddValueChanged)
    Q_PROPERTY(bool loggingEnabled READ loggingEnabled WRITE setLoggingEnabled NOTIFY loggingEnabledChanged)
    Q_PROPERTY(bool running READ isRunning NOTIFY runningChanged)
    Q_PROPERTY(int stepCycle READ zero CONSTANT)
    Q_PROPERTY(int totalCycle READ zero CONSTANT)
    Q_PROPERTY(int stressStep0to200Cycle READ zero CONSTANT)
    Q_PROPERTY(int stressStep200to400Cycle READ zero CONSTANT)
    Q_PROPERTY(int stressStep400to600Cycle READ zero CONSTANT)
    Q_PROPERTY(int stressStep600to800Cycle READ zero CONSTANT)

public:
    explicit AgsaLongDurationTest(QObject* parent = nullptr)
        : QObject(parent)
    {
    }

    int manualCyclesNum() const { return m_cycles; }
    int testSteps() const { return m_steps; }
    int manualStartDddValue() const { return m_start; }
    int manualStopDddValue() const { return m_stop; }
    // This setter and those below emit only on a real change. Writing 100 to a fresh object is
    // silent, writing 50 emits once; this also ends a two-way QML binding after one round.
    void setManualCyclesNum(int v) { if (v != m_cycles) { m_cycles = v; emit manualCyclesNumChanged(); } }
    void setTestSteps(int v) { if (v != m_steps) { m_steps = v; emit testStepsChanged(); } }
    void setManualStartDddValue(int v) { if (v != m_start) { m_start = v; emit manualStartDddValueChanged(); } }
    void setManualStopDddValue(int v) { if (v != m_stop) { m_stop = v; emit manualStopDddValueChanged(); } }
    bool loggingEnabled() const { return m_logging; }
    void setLoggingEnabled(bool v) { if (v != m_logging) { m_logging = v; emit loggingEnabledChanged(); } }
    // Stays false even after a start call, so QML bound to running never sees a test in progress.
    bool isRunning() const { return false; }

    // The four commands leave only their name in the trace; no setting or cycle count changes.
    Q_INVOKABLE void startManualTest() { Standins::record(QStringLiteral("AgsaLongDurationTest::startManualTest")); }
    Q_INVOKABLE void userStopTest() { Standins::record(QStringLiteral("AgsaLongDurationTest::userStopTest")); }
    Q_INVOKABLE void startStressTest() { Standins::record(QStringLiteral("AgsaLongDurationTest::startStressTest")); }
    Q_INVOKABLE void startStepsTest() { Standins::record(QStringLiteral("AgsaLongDurationTest::startStepsTest")); }
    // The shared getter of the cycle properties. They are CONSTANT, so QML reads them without
    // expecting a change signal.
    int zero() const { return 0; }

public slots:
    // Empty slots that give signal connections a target.
    void processMotorRunningChanged(bool) {}
    void processDddValue() {}

signals:
    void manualCyclesNumChanged();
    void testStepsChanged();
    void manualStartDddValueChanged();
    void manualStopDddValueChanged();
    void loggingEnabledChanged();
    void runningChanged();

private:
    // Start values, held in memory only: a new object begins with them again.
    int m_cycles = 100;
    int m_steps = 1000;
    int m_start = 5;
    int m_stop = 795;
    bool m_logging = true;
};

// Stand-in until the real AGSA control lands: never moves the burrs, never fails.
class AgsaControl : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int steps READ steps WRITE setSteps NOTIFY stepsChanged)
    Q_PROPERTY(int runFrequency READ runFrequency WRITE setRunFrequency NOTIFY runFrequencyChanged)
    Q_PROPERTY(int approachFrequency READ approachFrequency WRITE setApproachFrequency NOTIFY approachFrequencyChanged)
    Q_PROPERTY(bool testLiveMode READ testLiveMode WRITE setTestLiveMode NOTIFY testLiveModeChanged)
    Q_PROPERTY(bool testBlockageDetect READ testBlockageDetect WRITE setTestBlockageDetect NOTIFY testBlockageDetectChanged)
    Q_PROPERTY(bool running READ isRunning NOTIFY runningChanged)
    Q_PROPERTY(bool failed READ isFailed NOTIFY failedChanged)
    Q_PROPERTY(bool testMode MEMBER m_testMode NOTIFY testModeChanged)
    Q_PROPERTY(int startFrequency MEMBER m_startFrequency NOTIFY startFrequencyChanged)

public:
    // The test object gets this object as parent, so QObject deletes it and nobody else may.
    explicit AgsaControl(QObject* parent = nullptr)
        : QObject(parent)
        , m_longDurationTest(new AgsaLongDurationTest(this))
    {
    }
    // The trace line is written before the test object goes, because QObject deletes its children
    // after this body.
    ~AgsaControl() override { Standins::record(QStringLiteral("~AgsaControl")); }

    // Records the serial number only. Neither pointer is stored, so this object sets no demand on
    // how long the stepper or the couple live.
    void create(const QString& serialNo, EspStepperMotorDriver* stepper, DddCouple* dddCouple)
    {
        Q_UNUSED(stepper)
        Q_UNUSED(dddCouple)
        Standins::record(QStringLiteral("AgsaControl::create ") + serialNo);
    }

    AgsaLongDurationTest* longDurationTest() const { return m_longDurationTest; }
    bool isRunning() const { return m_running; }
    // No failure is ever reported: these getters are fixed, and failedChanged is not emitted.
    bool isFailedNoDdd() const { return false; }
    bool isFailedBlockage() const { return false; }
    bool isFailedTimeout() const { return false; }
    bool isFailed() const { return false; }
    // Stays 0 whatever value moveToDddValue() was given.
    int targetDddValue() const { return 0; }

    int steps() const { return m_steps; }
    int runFrequency() const { return m_runFrequency; }
    int approachFrequency() const { return m_approachFrequency; }
    bool testLiveMode() const { return m_testLiveMode; }
    bool testBlockageDetect() const { return m_testBlockageDetect; }
    // Same pattern as in the test class: compare, store, then emit. The stored values are
    // independent of the arguments of moveSteps(), which does not read or change them.
    void setSteps(int v) { if (v != m_steps) { m_steps = v; emit stepsChanged(); } }
    void setRunFrequency(int v) { if (v != m_runFrequency) { m_runFrequency = v; emit runFrequencyChanged(); } }
    void setApproachFrequency(int v) { if (v != m_approachFrequency) { m_approachFrequency = v; emit approachFrequencyChanged(); } }
    void setTestLiveMode(bool v) { if (v != m_testLiveMode) { m_testLiveMode = v; emit testLiveModeChanged(); } }
    void setTestBlockageDetect(bool v) { if (v != m_testBlockageDetect) { m_testBlockageDetect = v; emit testBlockageDetectChanged(); } }

    Q_INVOKABLE void moveSteps(int steps, int startFrequency, int runFrequency, bool ignoreDddFailure, bool noWatchdog)
    {
        // The arguments are written in call order, the flags as 0 or 1: moveSteps(200, 300, 10000,
        // false, true) records "AgsaControl::moveSteps 200 300 10000 0 1".
        Standins::record(QStringLiteral("AgsaControl::moveSteps %1 %2 %3 %4 %5")
                             .arg(steps).arg(startFrequency).arg(runFrequency).arg(ignoreDddFailure).arg(noWatchdog));
    }
    // Does not touch the running flag and does not emit controllerStopped; running ends only
    // through processRunningChanged(false).
    Q_INVOKABLE void stopAgsaControl() { Standins::record(QStringLiteral("AgsaControl::stopAgsaControl")); }
    // Returns at once with the value in the trace; approachTarget does not follow.
    Q_INVOKABLE void moveToDddValue(int value) { Standins::record(QStringLiteral("AgsaControl::moveToDddValue %1").arg(value)); }
    Q_INVOKABLE void moveStepsToDddValue(int value)
    {
        Standins::record(QStringLiteral("AgsaControl::moveStepsToDddValue %1").arg(value));
    }

public slots:
    // Follows the AGSA stepper, as the real controller's running state does.
    void processRunningChanged(bool running)
    {
        // A repeated state is dropped, so runningChanged marks real transitions only: true, true,
        // false gives two signals.
        if (running == m_running)
            return;
        // Stored before the signal, so that slots calling isRunning() get the new state.
        m_running = running;
        emit runningChanged(running);
    }
    // The DDD slots ignore their signals; a reported DDD failure leaves isFailed() false.
    void processRawDddValue() {}
    void processDddValue() {}
    void processDddFailed() {}

signals:
    // This signal and controllerStopped exist for connections only; nothing in this class emits
    // them.
    void approachTarget();
    void controllerStopped();
    void failedChanged(bool bFailed);
    void runningChanged(bool bIsRunning);
    void stepsChanged();
    void runFrequencyChanged();
    void approachFrequencyChanged();
    void testLiveModeChanged();
    void testBlockageDetectChanged();
    // testMode and startFrequency are MEMBER properties without a setter, so the code generated by
    // moc writes the field and emits these signals when the value changes.
    void testModeChanged();
    void startFrequencyChanged();

private:
    // Owned through the QObject parent and set once in the constructor, so it is valid as long as
    // this object lives.
    AgsaLongDurationTest* m_longDurationTest;
    bool m_testMode = false;
    // Starting values that QML shows until somebody writes the properties.
    int m_startFrequency = 10000;
    int m_steps = 1000;
    int m_runFrequency = 10000;
    int m_approachFrequency = 300;
    bool m_testLiveMode = true;
    bool m_testBlockageDetect = true;
    // Written by processRunningChanged() alone; the move and stop commands leave it as it is.
    bool m_running = false;
};
