/*
 * Owns a UpppMcu and relays one of its signals, while the alive and status properties stay false.
 * Apart from that it keeps a communication flag and counts resets. The many status and fault
 * signals form the interface that listeners connect to, for example GrindController with its bool
 * slots.
 */
#pragma once

#include "StandinTrace.h"
#include "UpppMcu.h"

#include <QObject>

// Stand-in until the real MCU driver lands: owns the real UPPP stack (unopened) and passes
// its factory-test step on; the link never comes alive.
class McuDriver : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool mcuAlive READ isMcuAlive NOTIFY mcuAliveChanged)
    Q_PROPERTY(bool mcuStatusValid READ isMcuStatusValid NOTIFY mcuStatusValidChanged)
    Q_PROPERTY(QString mcuBoardTypeString READ mcuBoardTypeString CONSTANT)

public:
    // The UpppMcu is made a child of this object, so it shares its lifetime and needs no delete in
    // the destructor.
    explicit McuDriver(QObject* parent = nullptr)
        : QObject(parent)
        , m_upppMcu(new UpppMcu(this))
    {
        // Signal to signal, with the test step passed unchanged: a listener can connect to
        // McuDriver without knowing the protocol object.
        connect(m_upppMcu, &UpppMcu::ktestStepReceived, this, &McuDriver::ktestStepReceived);
    }
    ~McuDriver() override { Standins::record(QStringLiteral("~McuDriver")); }

    // The pointer stays owned by this driver and must not be deleted or kept beyond its life.
    UpppMcu* upppMcu() const { return m_upppMcu; }
    bool isMcuAlive() const { return false; }
    bool isMcuStatusValid() const { return false; }
    // Uses the same "Invalid" text as DeviceInfoCollector does for values it has not read.
    QString mcuBoardTypeString() const { return QStringLiteral("Invalid"); }
    bool isCommunicationEnabled() const { return m_communicationEnabled; }
    int resetCalls() const { return m_resetCalls; }

public slots:
    // Only stores the flag: no signal is emitted and the UpppMcu is not told.
    void setCommunicationEnabled(bool enabled) { m_communicationEnabled = enabled; }
    // Leaves both a count and a trace entry, so a test can check how often a reset came and where
    // it stands among other recorded calls. The communication flag is unaffected.
    void resetMcu()
    {
        ++m_resetCalls;
        Standins::record(QStringLiteral("McuDriver::resetMcu"));
    }

signals:
    void mcuAliveChanged(bool bAlive);
    void mcuStatusValidChanged();
    void productIdValidChanged();
    void productIdRequestTimeout();
    void ktestStepReceived(UpppMcu::tTestStep nTestStep);
    void systemStatusHopperDismountedChanged(bool bActive);
    void systemStatusGrinderChamberOpenChanged(bool bActive);
    void systemStatusMotorTimeoutChanged(bool bActive);
    void systemStatusMotorRunningChanged(bool bActive);
    void faultStatusBoardOverTempChanged(bool bActive);
    void faultStatusDcOverCurrentChanged(bool bActive);
    void faultStatusAcOverVoltageChanged(bool bActive);
    void faultStatusAcUnderVoltageChanged(bool bActive);
    void faultStatusDcOverVoltageChanged(bool bActive);
    void faultStatusDcUnderVoltageChanged(bool bActive);
    void faultStatusHallSensorChanged(bool bActive);
    void faultStatusCurrentSensorChanged(bool bActive);
    void faultStatusRotorLockedChanged(bool bActive);
    void faultStatusMotorOverTempChanged(bool bActive);
    void msgMotorActuationFinished(bool bSuccess);
    void msgMotorTimedRunFinished(bool bSuccess);

private:
    UpppMcu* m_upppMcu;
    bool m_communicationEnabled = true;
    int m_resetCalls = 0;
};
