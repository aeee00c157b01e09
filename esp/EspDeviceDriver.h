#pragma once

#include "EspProtocolStack.h"
#include "StoreChanged.h"
#include "ZyrProtocol.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>

// The payload of frame as T, or null when it is of another class.
template <class T>
const T* payloadAs(const ZyrProtocol::MessageFrame& frame)
{
    const ZyrProtocol::Payload::MessagePayload* payload = frame.payloadRef().value();
    if (!payload || payload->payloadType() != T::StaticType)
        return nullptr;
    return static_cast<const T*>(payload);
}

// Text fields of the board have a fixed size: the text ends at the first NUL byte.
inline QByteArray upToFirstNul(const QByteArray& bytes)
{
    const int end = bytes.indexOf('\0');
    return end < 0 ? bytes : bytes.left(end);
}

// Base of every device driver behind the ESP link: one driver per driver id. It answers
// every frame it receives exactly once (Ack or Nack echoing the frame's driver id,
// message counter and repeat counter) and sends through the protocol stack.
class EspDeviceDriver : public QObject
{
    Q_OBJECT

public:
    explicit EspDeviceDriver(ZyrProtocol::DriverId id, QObject* parent = nullptr);
    ~EspDeviceDriver() override;

    // Registers with the stack and follows its aliveChanged.
    virtual void create(EspProtocolStack* stack);

    ZyrProtocol::DriverId driverId() const { return m_driverId; }
    EspProtocolStack* protocolStack() const { return m_protocolStack; }

    // Without a stack the payload is dropped.
    bool send(ZyrProtocol::DriverId driverId, quint32 msgCounter, quint32 repeatCounter,
              std::unique_ptr<ZyrProtocol::Payload::MessagePayload> payload);
    // A new frame from this driver with the next message counter.
    bool send(std::unique_ptr<ZyrProtocol::Payload::MessagePayload> payload);
    bool replyAck(ZyrProtocol::DriverId driverId, quint32 msgCounter, quint32 repeatCounter);
    bool replyNack(ZyrProtocol::DriverId driverId, quint32 msgCounter, quint32 repeatCounter,
                   ZyrProtocol::Payload::Nack::NackReason reason);

    // One frame for this driver; valid only during the call.
    virtual void processMessageFrame(const ZyrProtocol::MessageFrame& frame);

public slots:
    virtual void processAlive(bool alive);

protected:
    // Shorthands for answering the frame being handled.
    bool ackFrame(const ZyrProtocol::MessageFrame& frame);
    bool nackFrame(const ZyrProtocol::MessageFrame& frame, ZyrProtocol::Payload::Nack::NackReason reason);
    // The payload of frame as T; null when it is of another class, which has then been
    // answered with Nack UnexpectedPayload.
    template <class T>
    const T* acceptPayload(const ZyrProtocol::MessageFrame& frame)
    {
        const T* payload = payloadAs<T>(frame);
        if (!payload)
            nackFrame(frame, ZyrProtocol::Payload::Nack::UnexpectedPayload);
        return payload;
    }

private:
    ZyrProtocol::DriverId m_driverId;
    QPointer<EspProtocolStack> m_protocolStack;
};
