/*
 * Bundles the protocol stack and the board drivers under EspDriver, which creates them all in its
 * constructor and deletes them in its destructor. The link state lives in EspProtocolStack:
 * setAlive() changes it, the stack emits aliveChanged(), and EspDriver passes this on as
 * connectedChanged(). Frames given to the stack are collected in a list instead of being sent. The
 * getters hand out plain pointers, which are valid only as long as the EspDriver.
 */
#pragma once

#include "EspBoardDrivers.h"
#include "McuDriver.h"
#include "StandinTrace.h"
#include "StartStopButtonDriver.h"
#include "ZyrProtocol.h"

#include <QObject>
#include <QString>

#include <memory>
#include <vector>

// Stand-in until the real ESP protocol stack lands: opens no port; tests drive the link
// state with setAlive().
class EspProtocolStack : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // Remembers the port name but returns false every time, so callers take their failure path;
    // the alive flag is not touched.
    bool openPort(const QString& port)
    {
        m_portName = port;
        Standins::record(QStringLiteral("EspProtocolStack::openPort ") + port);
        return false;
    }
    QString portName() const { return m_portName; }
    // Increments before returning, so the first number is 1. As a quint32 it wraps to 0 after
    // 4294967295.
    quint32 incMsgCounter() { return ++m_msgCounter; }
    bool isAlive() const { return m_alive; }

    // Takes the payload; the stand-in keeps every queued frame for tests to look at.
    bool queueMessageFrame(ZyrProtocol::DriverId driverId, quint32 msgCounter, quint8 repeatCounter,
                           ZyrProtocol::Payload::MessagePayload* payload)
    {
        QueuedFrame frame;
        frame.driverId = driverId;
        frame.msgCounter = msgCounter;
        frame.repeatCounter = repeatCounter;
        // Ownership passes to the frame here, so the payload must come from new and the caller
        // must not delete it. A null payload is stored as null.
        frame.payload.reset(payload);
        // The unique_ptr makes the frame impossible to copy, hence the move; frame must not be
        // used afterwards.
        m_queued.push_back(std::move(frame));
        return true;
    }

    struct QueuedFrame
    {
        ZyrProtocol::DriverId driverId = ZyrProtocol::DriverId::Broadcast;
        quint32 msgCounter = 0;
        quint8 repeatCounter = 0;
        std::unique_ptr<ZyrProtocol::Payload::MessagePayload> payload;
    };
    // The frames still own their payloads. Don't keep a reference to a single frame across
    // queueMessageFrame(), because a growing vector may move its elements.
    const std::vector<QueuedFrame>& queuedFrames() const { return m_queued; }

    // Test hook of the stand-in.
    void setAlive(bool alive)
    {
        // Only a real change is signalled; setAlive(false) on a new stack does nothing.
        if (alive == m_alive)
            return;
        m_alive = alive;
        emit aliveChanged(alive);
    }

signals:
    void aliveChanged(bool bAlive);

private:
    QString m_portName;
    quint32 m_msgCounter = 0;
    bool m_alive = false;
    std::vector<QueuedFrame> m_queued;
};

// Stand-in until the real ESP firmware-update driver lands: keeps the last command.
class EspSwUpdateDriver : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;
    bool isValid() const { return false; }
    QString statusSwVersion() const { return QString(); }
    // Commands are appended in call order and never removed, so sentCommands() gives the full
    // history.
    void sendCmd(ZyrProtocol::Payload::SwUpdateCmd cmd) { m_sent.append(cmd); }
    QList<ZyrProtocol::Payload::SwUpdateCmd> sentCommands() const { return m_sent; }

signals:
    void validChanged(bool bValid);

private:
    QList<ZyrProtocol::Payload::SwUpdateCmd> m_sent;
};

// Stand-in until the real MCU tunnel driver lands: owns the MCU driver, carries no bytes.
class EspMcuDriver : public QObject
{
    Q_OBJECT

public:
    // The McuDriver becomes a child of this object and is destroyed with it; callers of
    // mcuDriver() must not delete it.
    explicit EspMcuDriver(QObject* parent = nullptr)
        : QObject(parent)
        , m_mcuDriver(new McuDriver(this))
    {
    }
    McuDriver* mcuDriver() const { return m_mcuDriver; }
    QList<int> lastMcuConfig() const { return m_config; }

public slots:
    void processMcuConfigChanged(int maxSpeed, int nominalSpeed, int accelerationTime, int decelerationTime)
    {
        // Each call replaces the whole list, in the order maximum speed, nominal speed,
        // acceleration time, deceleration time. The list is empty until the first call.
        m_config = { maxSpeed, nominalSpeed, accelerationTime, decelerationTime };
    }

private:
    McuDriver* m_mcuDriver;
    QList<int> m_config;
};

// Stand-in until the real ESP driver lands: owns the stack and one object per board driver.
class EspDriver : public QObject
{
    Q_OBJECT

public:
    // The objects get no parent, so Qt will not clean them up: each new one added here needs its
    // delete in the destructor.
    EspDriver()
        : m_protocolStack(new EspProtocolStack)
        , m_espMcuDriver(new EspMcuDriver)
        , m_spotLightDriver(new SpotLightDriver)
        , m_agsaStepperMotorDriver(new EspStepperMotorDriver)
        , m_pduDcHallMotorDriver(new EspDcHallMotorDriver)
        , m_startStopButtonDriver(new StartStopButtonDriver)
        , m_startStopLightDriver(new StartStopLightDriver)
        , m_ntcTempDriver(new NtcTempDriver)
        , m_wifiDriver(new WifiDriver)
        , m_at24c16Driver(new At24c16Driver)
        , m_swUpdateDriver(new EspSwUpdateDriver)
    {
        // Signal to signal: the bool goes through unchanged, so connectedChanged(true) is emitted
        // within setAlive(true).
        connect(m_protocolStack, &EspProtocolStack::aliveChanged, this, &EspDriver::connectedChanged);
    }

    ~EspDriver() override
    {
        // Recorded before the deletes, so "~EspDriver" stands ahead of the "~McuDriver" entry that
        // deleting the tunnel driver causes.
        Standins::record(QStringLiteral("~EspDriver"));
        // The deletes run in reverse order of creation, which leaves the protocol stack until
        // last. Keep this order when adding a driver.
        delete m_swUpdateDriver;
        delete m_at24c16Driver;
        delete m_wifiDriver;
        delete m_ntcTempDriver;
        delete m_startStopLightDriver;
        delete m_startStopButtonDriver;
        delete m_pduDcHallMotorDriver;
        delete m_agsaStepperMotorDriver;
        delete m_spotLightDriver;
        delete m_espMcuDriver;
        delete m_protocolStack;
    }

    void create() { Standins::record(QStringLiteral("EspDriver::create")); }

    // Asks the stack directly, so there is no second copy of the link state that could drift from
    // it.
    bool isConnected() const { return m_protocolStack->isAlive(); }
    EspProtocolStack* protocolStack() const { return m_protocolStack; }
    EspMcuDriver* espMcuDriver() const { return m_espMcuDriver; }
    SpotLightDriver* spotLightDriver() const { return m_spotLightDriver; }
    EspStepperMotorDriver* agsaStepperMotorDriver() const { return m_agsaStepperMotorDriver; }
    EspDcHallMotorDriver* pduDcHallMotorDriver() const { return m_pduDcHallMotorDriver; }
    StartStopButtonDriver* startStopButtonDriver() const { return m_startStopButtonDriver; }
    StartStopLightDriver* startStopLightDriver() const { return m_startStopLightDriver; }
    NtcTempDriver* ntcTempDriver() const { return m_ntcTempDriver; }
    WifiDriver* wifiDriver() const { return m_wifiDriver; }
    At24c16Driver* at24c16Driver() const { return m_at24c16Driver; }
    EspSwUpdateDriver* swUpdateDriver() const { return m_swUpdateDriver; }

signals:
    void connectedChanged(bool bConnected);

private:
    EspProtocolStack* m_protocolStack;
    EspMcuDriver* m_espMcuDriver;
    SpotLightDriver* m_spotLightDriver;
    EspStepperMotorDriver* m_agsaStepperMotorDriver;
    EspDcHallMotorDriver* m_pduDcHallMotorDriver;
    StartStopButtonDriver* m_startStopButtonDriver;
    StartStopLightDriver* m_startStopLightDriver;
    NtcTempDriver* m_ntcTempDriver;
    WifiDriver* m_wifiDriver;
    At24c16Driver* m_at24c16Driver;
    EspSwUpdateDriver* m_swUpdateDriver;
};
