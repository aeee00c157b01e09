/*
 * Connects a device driver to the protocol stack. create() registers the driver, after which the
 * stack hands it the frames for its id; answers and new frames go back through the full send(),
 * which puts them in the stack's queue. Subclasses supply the handling of frames and of link
 * changes.
 */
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
    // Null when create() never ran or the stack went first, as happens to EspDriver's HTTP server
    // driver, which outlives the stack.
    if (m_protocolStack)
        m_protocolStack->unregisterDriver(this);
}

void EspDeviceDriver::create(EspProtocolStack* stack)
{
    m_protocolStack = stack;
    if (!stack)
        return;
    stack->registerDriver(this);
    // Unique, so that a second create() with the same stack does not run processAlive twice per
    // change.
    connect(stack, &EspProtocolStack::aliveChanged, this, &EspDeviceDriver::processAlive, Qt::UniqueConnection);
}

bool EspDeviceDriver::send(DriverId driverId, quint32 msgCounter, quint32 repeatCounter,
                           std::unique_ptr<Payload::MessagePayload> payload)
{
    if (!m_protocolStack) {
        qCWarning(lcEsp) << "EspDeviceDriver::send() protocol stack is null";
        return false;
    }
    if (!payload) {
        qCCritical(lcEsp) << "EspDeviceDriver::send() illegal null pointer";
        return false;
    }
    // True means queued, not delivered; the stack refuses most frames while the link is down.
    return m_protocolStack->queueMessageFrame(driverId, msgCounter, quint8(repeatCounter), std::move(payload));
}

bool EspDeviceDriver::send(std::unique_ptr<Payload::MessagePayload> payload)
{
    // The 0 never reaches the line: without a stack, send() drops the payload.
    const quint32 msgCounter = m_protocolStack ? m_protocolStack->incMsgCounter() : 0;
    return send(m_driverId, msgCounter, 0, std::move(payload));
}

bool EspDeviceDriver::replyAck(DriverId driverId, quint32 msgCounter, quint32 repeatCounter)
{
    // All three values must be echoed unchanged: the stack compares them to remember this answer
    // for a repeated frame.
    return send(driverId, msgCounter, repeatCounter, std::make_unique<Payload::Ack>());
}

bool EspDeviceDriver::replyNack(DriverId driverId, quint32 msgCounter, quint32 repeatCounter,
                                Payload::Nack::NackReason reason)
{
    auto nack = std::make_unique<Payload::Nack>();
    nack->nackReason().setValue(reason);
    return send(driverId, msgCounter, repeatCounter, std::move(nack));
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
    // A frame that ends here gets no answer, so a subclass that receives frames must override
    // this.
    qCCritical(lcEsp) << "EspDeviceDriver::processMessageFrame not overloaded";
}

void EspDeviceDriver::processAlive(bool)
{
}
