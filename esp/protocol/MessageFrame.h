#pragma once

#include "Payloads.h"
#include "ProtoApi.h"

#include <algorithm>

namespace ZyrProtocol {

// The device driver that a frame is for or comes from, on both boards.
enum class DriverId : quint8 {
    Broadcast = 0,
    System = 1,
    PduDcHallMotor = 2,
    AgsaStepperMotor = 3,
    At24c16 = 4,
    SpotLight = 5,
    StartStopButton = 6,
    StartStopLight = 7,
    NtcTemp = 8,
    Wifi = 9,
    Mcu = 10,
    HttpServer = 11,
    SwUpdate = 12,
};

namespace Payload {

// The frame field that carries the payload: its type byte, then its fields.
// It always owns the payload it holds.
class MessagePayloadRef : public ProtoApi::DataBase
{
public:
    explicit MessagePayloadRef(ProtoApi::Message* owner);
    ~MessagePayloadRef() override;

    MessagePayloadRef& operator=(const MessagePayloadRef&) = delete;

    // The payload held (null if none); it stays owned by this field.
    MessagePayload* value() const { return m_payload.get(); }
    // Replaces the payload held (payload may be null).
    void setValue(std::unique_ptr<MessagePayload> payload);
    PayloadType payloadType() const { return m_type; }

    void serializeData() const override;
    using DataBase::deserializeData;
    // Creates the payload class that the type byte names and lets it read its fields.
    bool deserializeData(ProtoApi::Message& source) override;
    quint32 size() const override;

private:
    PayloadType m_type = PayloadType::None;
    std::unique_ptr<MessagePayload> m_payload;
};

} // namespace Payload

// Transmissions of one frame (repeat counters 0, 1, 2) before its sender gives it up.
constexpr int MaxTransmissions = 3;

// Both ends: a frame that comes again within this time, with the same driver, counter and
// payload and a higher repeat counter, is a repetition of one already handled. It covers
// the sender's three sendings and the seconds a full queue may hold its repeats back (a
// board under load repeats a frame up to ten seconds after its first sending); a longer
// repeat delay widens it.
constexpr int MinRepeatWindowMs = 10000;
inline int repeatWindowMs(int repeatDelayMs)
{
    return std::max(MinRepeatWindowMs, 2 * MaxTransmissions * repeatDelayMs);
}

// One unit of transfer on the UART:
// preamble, length, driverId, msgCounter, repeatCounter, payload, crc32.
class MessageFrame : public ProtoApi::Message
{
public:
    static constexpr quint32 PreambleValue = 0x5AA55AA5u;
    // Preamble and length.
    static constexpr quint32 HeaderSize = 8;
    static constexpr quint32 CrcSize = 4;
    // Shortest length the parser looks at; real frames have at least 19 bytes.
    static constexpr quint32 MinLength = HeaderSize + CrcSize;
    // Header, driver id, counters, type byte and CRC around the payload fields.
    static constexpr quint32 Overhead = 19;
    // Longest frame a peer can send: the largest payload of the catalogue is a
    // WifiConfig with 2 fixed bytes and nine strings of 65535 bytes each.
    static constexpr quint32 MaxLength = Overhead + 2 + 9 * (2 + 0xFFFF);

    MessageFrame();
    ~MessageFrame() override;

    ProtoApi::DataFixed<quint32>& preamble() { return m_preamble; }
    const ProtoApi::DataFixed<quint32>& preamble() const { return m_preamble; }
    ProtoApi::DataFixed<quint32>& length() { return m_length; }
    const ProtoApi::DataFixed<quint32>& length() const { return m_length; }
    ProtoApi::DataFixed<DriverId>& driverId() { return m_driverId; }
    const ProtoApi::DataFixed<DriverId>& driverId() const { return m_driverId; }
    ProtoApi::DataFixed<quint32>& msgCounter() { return m_msgCounter; }
    const ProtoApi::DataFixed<quint32>& msgCounter() const { return m_msgCounter; }
    ProtoApi::DataFixed<quint8>& repeatCounter() { return m_repeatCounter; }
    const ProtoApi::DataFixed<quint8>& repeatCounter() const { return m_repeatCounter; }
    Payload::MessagePayloadRef& payloadRef() { return m_payloadRef; }
    const Payload::MessagePayloadRef& payloadRef() const { return m_payloadRef; }
    ProtoApi::DataFixed<quint32>& crc32() { return m_crc32; }
    const ProtoApi::DataFixed<quint32>& crc32() const { return m_crc32; }

private:
    ProtoApi::DataFixed<quint32> m_preamble{ this };
    ProtoApi::DataFixed<quint32> m_length{ this };
    ProtoApi::DataFixed<DriverId> m_driverId{ this };
    ProtoApi::DataFixed<quint32> m_msgCounter{ this };
    ProtoApi::DataFixed<quint8> m_repeatCounter{ this };
    Payload::MessagePayloadRef m_payloadRef{ this };
    ProtoApi::DataFixed<quint32> m_crc32{ this };
};

} // namespace ZyrProtocol
