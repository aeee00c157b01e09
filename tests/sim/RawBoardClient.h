/*
 * Exchanges single protocol frames with a board over a serial port and records what comes back.
 * Once open() has succeeded, incoming bytes run through the parser, and each complete frame is
 * copied to the public list in order of arrival, even with a wrong checksum. send() and ack() only
 * write, while of(), answerTo() and waitAnswer() only search that list. Nothing here empties it,
 * so old frames keep matching. Receiving needs a running event loop.
 */
#pragma once

#include "BoardSimulator.h"
#include "EventWait.h"
#include "TestRoot.h"
#include "ZyrProtocol.h"

#include <QSerialPort>
#include <QSharedPointer>
#include <QtTest>

using ZyrProtocol::DriverId;
using ZyrProtocol::Payload::PayloadType;
namespace Payload = ZyrProtocol::Payload;

// The HMI's side of the line reduced to frames: no acknowledgements, no retries, no
// liveness, so tests see exactly what the simulated board sends and when.
class RawBoardClient : public QObject
{
public:
    struct Frame
    {
        DriverId driverId = DriverId::Broadcast;
        quint32 msgCounter = 0;
        quint8 repeatCounter = 0;
        PayloadType type = PayloadType::None;
        bool crcOk = true;
        // Shared, so that copies of a Frame refer to one payload; null when the frame carried
        // none.
        QSharedPointer<Payload::MessagePayload> payload;

        // Gives nullptr for a missing payload or one of another type. The type check is what makes
        // the static_cast valid.
        template <class T>
        const T* as() const
        {
            return payload && payload->payloadType() == T::StaticType ? static_cast<const T*>(payload.data()) : nullptr;
        }
    };

    bool open(const QString& portName)
    {
        m_port.setPortName(portName);
        m_port.setBaudRate(921600);
        connect(&m_port, &QSerialPort::readyRead, this, [this] {
            m_parser.addStreamData(m_port.readAll());
            // One readyRead may bring several frames or only a part of one, so frames are taken
            // until the parser has no complete one left.
            for (;;) {
                const auto result = m_parser.parseData();
                if (result != ZyrProtocol::Deserializer::Valid && result != ZyrProtocol::Deserializer::WrongCrc)
                    break;
                const ZyrProtocol::MessageFrame& parsed = m_parser.messageFrame();
                Frame frame;
                frame.driverId = parsed.driverId().value();
                frame.msgCounter = parsed.msgCounter().value();
                frame.repeatCounter = parsed.repeatCounter().value();
                frame.type = parsed.payloadRef().payloadType();
                frame.crcOk = result == ZyrProtocol::Deserializer::Valid;
                // The parser hands out a reference to its own frame, so the payload is cloned to
                // stay valid while parsing goes on.
                if (parsed.payloadRef().value())
                    frame.payload.reset(parsed.payloadRef().value()->clone().release());
                frames.append(frame);
            }
        });
        return m_port.open(QIODevice::ReadWrite);
    }

    // Takes ownership of the payload, which must come from new.
    void send(DriverId driverId, quint32 msgCounter, quint8 repeatCounter, Payload::MessagePayload* payload,
              bool spoilCrc = false)
    {
        ZyrProtocol::MessageFrame frame;
        frame.driverId().setValue(driverId);
        frame.msgCounter().setValue(msgCounter);
        frame.repeatCounter().setValue(repeatCounter);
        frame.payloadRef().setValue(std::unique_ptr<Payload::MessagePayload>(payload));
        m_serializer.serialize(frame);
        QByteArray bytes = m_serializer.serializedData();
        // XOR with a value other than zero is sure to change the last byte, for example 0x00 to
        // 0x33.
        if (spoilCrc)
            bytes[bytes.size() - 1] = char(bytes.at(bytes.size() - 1) ^ 0x33);
        m_port.write(bytes);
    }

    void ack(const Frame& frame) { send(frame.driverId, frame.msgCounter, frame.repeatCounter, new Payload::Ack); }

    QVector<Frame> of(DriverId driverId, PayloadType type) const
    {
        QVector<Frame> out;
        for (const Frame& frame : frames) {
            if (frame.driverId == driverId && frame.type == type && frame.crcOk)
                out.append(frame);
        }
        return out;
    }

    // The answer (Ack or Nack) to the frame with this header.
    const Frame* answerTo(DriverId driverId, quint32 msgCounter, quint8 repeatCounter) const
    {
        for (const Frame& frame : frames) {
            if (frame.driverId == driverId && frame.msgCounter == msgCounter && frame.repeatCounter == repeatCounter
                && (frame.type == PayloadType::Ack || frame.type == PayloadType::Nack))
                return &frame;
        }
        return nullptr;
    }

    // On the event loop, as the answer takes several hops through the pseudo-terminal; the
    // deadline only guards against a hang.
    bool waitAnswer(DriverId driverId, quint32 msgCounter, quint8 repeatCounter = 0)
    {
        return TestWait::waitUntil([&] { return answerTo(driverId, msgCounter, repeatCounter) != nullptr; },
                                   TestWait::SafetyNetMs);
    }

    QVector<Frame> frames;

private:
    QSerialPort m_port;
    ZyrProtocol::Serializer m_serializer;
    ZyrProtocol::Deserializer m_parser;
};
