#include "EspDeviceDriver.h"

#include "EspLog.h"
#include "EspProtocolStack.h"

using namespace ZyrProtocol;

EspDeviceDriver::EspDeviceDriver(DriverId id, QObject* parent)
    : QObject(parent)
    , m_driverId(id)
{
}

EspDeviceDriver::~EspDeviceDriver()
{
    if (m_protocolStack)
        m_protocolStack->unregisterDriver(this);
}

void EspDeviceDriver::create(EspProtocolStack* stack)
{
    m_protocolStack = stack;
    if (!stack)
        return;
    stack->registerDriver(this);
    connect(stack, &EspProtocolStack::aliveChanged, this, &EspDeviceDriver::processAlive, Qt::UniqueConnection);
}

bool EspDeviceDriver::send(DriverId driverId, quint32 msgCounter, quint32 repeatCounter,
                           Payload::MessagePayload* payload)
{
    if (!m_protocolStack) {
        qCWarning(lcEsp) << "EspDeviceDriver::send() protocol stack is null";
        delete payload;
        return false;
    }
    if (!payload) {
        qCCritical(lcEsp) << "EspDeviceDriver::send() illegal null pointer";
        return false;
    }
    return m_protocolStack->queueMessageFrame(driverId, msgCounter, quint8(repeatCounter), payload);
}

bool EspDeviceDriver::send(Payload::MessagePayload* payload)
{
    if (!m_protocolStack)
        return send(m_driverId, 0, 0, payload);
    return send(m_driverId, m_protocolStack->incMsgCounter(), 0, payload);
}

bool EspDeviceDriver::replyAck(DriverId driverId, quint32 msgCounter, quint32 repeatCounter)
{
    return send(driverId, msgCounter, repeatCounter, new Payload::Ack);
}

bool EspDeviceDriver::replyNack(DriverId driverId, quint32 msgCounter, quint32 repeatCounter,
                                Payload::Nack::NackReason reason)
{
    auto* nack = new Payload::Nack;
    nack->nackReason().setValue(reason);
    return send(driverId, msgCounter, repeatCounter, nack);
}

bool EspDeviceDriver::ackFrame(const MessageFrame& frame)
{
    return replyAck(frame.driverId().value(), frame.msgCounter().value(), frame.repeatCounter().value());
}

bool EspDeviceDriver::nackFrame(const MessageFrame& frame, Payload::Nack::NackReason reason)
{
    return replyNack(frame.driverId().value(), frame.msgCounter().value(), frame.repeatCounter().value(), reason);
}

void EspDeviceDriver::processMessageFrame(const MessageFrame&)
{
    qCCritical(lcEsp) << "EspDeviceDriver::processMessageFrame not overloaded";
}

void EspDeviceDriver::processAlive(bool) {}
