/*
 * Copies each accepted status frame into members for the getters to read, then acknowledges it.
 */
#include "EspSystemDriver.h"

using namespace ZyrProtocol;

EspSystemDriver::EspSystemDriver(DriverId id, QObject* parent)
    : EspDeviceDriver(id, parent)
{
}

void EspSystemDriver::processMessageFrame(const MessageFrame& frame)
{
    const auto* status = acceptPayload<Payload::SystemStatus>(frame);
    // A frame without this payload leaves the previous statistics in place, and this method does
    // not acknowledge it.
    if (!status)
        return;
    m_status = status->status().value();
    m_freeHeapSize = status->freeHeapSize().value();
    m_messageNumTx = status->messageNumTx().value();
    m_messageNumRx = status->messageNumRx().value();
    m_messageNumRxErrors = status->messageNumRxErrors().value();
    m_messageNumTxTimeouts = status->messageNumTxTimeouts().value();
    ackFrame(frame);
}
