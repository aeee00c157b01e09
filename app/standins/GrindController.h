/*
 * Offers the slots and signals of a grind controller without ever running a grind. stopGrind() and
 * processStartStopButton() only raise their counters, and the other process slots ignore their
 * argument. The one state that can change both ways is the permission flag, which signals each
 * change.
 */
#pragma once

#include "StandinTrace.h"
#include "StartStopButtonDriver.h"

#include <QObject>

// Stand-in until the real grind controller lands: never grinds; records stops and button
// presses so the frame's wiring can be checked.
class GrindController : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool grindRunning READ isGrindRunning NOTIFY grindRunningChanged)
    Q_PROPERTY(bool uiGrindingAllowed READ isUiGrindingAllowed WRITE setUiGrindingAllowed NOTIFY uiGrindingAllowedChanged)

public:
    explicit GrindController(QObject* parent = nullptr)
        : QObject(parent)
    {
    }
    ~GrindController() override { Standins::record(QStringLiteral("~GrindController")); }

    void create() { Standins::record(QStringLiteral("GrindController::create")); }

    // Constant, so calls to the start/stop button slot never make the controller look busy.
    bool isGrindRunning() const { return false; }
    bool isUiGrindingAllowed() const { return m_uiGrindingAllowed; }
    void setUiGrindingAllowed(bool allowed)
    {
        // The flag starts as true, so a first call with true emits nothing, while false emits once
        // and a repeated false stays silent.
        if (allowed == m_uiGrindingAllowed)
            return;
        m_uiGrindingAllowed = allowed;
        // The signal carries no value; listeners read isUiGrindingAllowed(), which already returns
        // the new one.
        emit uiGrindingAllowedChanged();
    }

    int stopGrindCalls() const { return m_stopGrindCalls; }
    int buttonCalls() const { return m_buttonCalls; }

public slots:
    // Each call counts, although no grind is running, and forced and unforced stops are not told
    // apart.
    void stopGrind(bool bForceManualStop)
    {
        Q_UNUSED(bForceManualStop)
        ++m_stopGrindCalls;
    }
    // Counts each button state it is given, so a press and a release delivered as two calls add 2.
    void processStartStopButton(StartStopButtonDriver::ButtonState state)
    {
        Q_UNUSED(state)
        ++m_buttonCalls;
    }
    // These empty slots take the single bool that the matching McuDriver signals carry, so they
    // can be connected directly. Changing a signature here would break such a connect() call.
    void processHopperChanged(bool) {}
    void processGrinderChamberChanged(bool) {}
    void processMotorTimeoutChanged(bool) {}
    void processMcuAliveChanged(bool) {}
    void processMcuStatusMotorRunningChanged(bool) {}
    void processMcuFaultBoardOverTempActivated(bool) {}
    void processMcuFaultDcOverCurrentActivated(bool) {}
    void processMcuFaultAcOverVoltageActivated(bool) {}
    void processMcuFaultAcUnderVoltageActivated(bool) {}
    void processMcuFaultDcOverVoltageActivated(bool) {}
    void processMcuFaultDcUnderVoltageActivated(bool) {}
    void processMcuFaultHallSensorActivated(bool) {}
    void processMcuFaultCurrentSensorActivated(bool) {}
    void processMcuFaultRotorLockedActivated(bool) {}
    void processMcuFaultMotorOverTempActivated(bool) {}
    void processMsgMotorActuationFinished(bool) {}
    void processMsgMotorTimedRunFinished(bool) {}

signals:
    void grindRunningChanged(bool bRunning);
    void uiGrindingAllowedChanged();
    void grindStarted();
    void grindStopped();

private:
    bool m_uiGrindingAllowed = true;
    // Both counters only ever rise; a test that checks several steps should compare differences.
    int m_stopGrindCalls = 0;
    int m_buttonCalls = 0;
};
