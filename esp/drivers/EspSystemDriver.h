/*
 * Declares a receive-only driver that holds the latest snapshot of the board's status, message
 * counters and free heap. It has no change signals, so users have to poll the getters.
 */
#pragma once

#include "EspDeviceDriver.h"

// Link statistics that the ESP reports about itself (driver 1).
class EspSystemDriver : public EspDeviceDriver
{
    Q_OBJECT

public:
    explicit EspSystemDriver(ZyrProtocol::DriverId id, QObject* parent = nullptr);

    ZyrProtocol::Payload::SystemStatus::Status status() const { return m_status; }
    quint32 u32MessageNumTx() const { return m_messageNumTx; }
    quint32 u32MessageNumRx() const { return m_messageNumRx; }
    quint32 u32MessageNumRxErrors() const { return m_messageNumRxErrors; }
    quint32 u32MessageNumTxTimeouts() const { return m_messageNumTxTimeouts; }
    quint32 freeHeapSize() const { return m_freeHeapSize; }

    void processMessageFrame(const ZyrProtocol::MessageFrame& frame) override;

private:
    // Undefined and the zero counters stand until the first status frame arrives; a lost link does
    // not reset them here.
    ZyrProtocol::Payload::SystemStatus::Status m_status = ZyrProtocol::Payload::SystemStatus::Undefined;
    quint32 m_messageNumTx = 0;
    quint32 m_messageNumRx = 0;
    quint32 m_messageNumRxErrors = 0;
    quint32 m_messageNumTxTimeouts = 0;
    quint32 m_freeHeapSize = 0;
};
