/*
 * Defines the messages of the ESP link as classes whose members double as the wire layout.
 * PayloadImpl ties each class to one PayloadType and gives it clone(), while the fields register
 * with the ProtoApi::Message base as they are constructed, so writing and reading both walk them
 * in declaration order. createPayload() turns a received type into an object that deserialize()
 * can then fill. Reordering or retyping a field therefore changes the protocol for both ends.
 */
#pragma once

#include "ProtoApi.h"

#include <memory>

namespace ZyrProtocol {
namespace Payload {

// The byte in front of every payload on the wire. The names are the class names.
enum class PayloadType : quint8 {
    None = 0,
    Ack = 1,
    Nack = 2,
    Ping = 3,
    Pong = 4,
    Reset = 5,
    DiscreteStatus = 6,
    AdcStatus = 7,
    DcHallStartMotor = 8,
    DcHallStartMotorSteps = 9,
    DcHallStopMotor = 10,
    DcHallTestMotor = 11,
    DcHallStatus = 12,
    EepromFlash = 13,
    EepromStatus = 14,
    PwmFaderSettings = 15,
    PwmFadeIn = 16,
    PwmFadeOut = 17,
    PwmSetDuty = 18,
    StepperMotorStart = 19,
    StepperMotorStartSteps = 20,
    StepperMotorStop = 21,
    StepperMotorChangeRunFrequency = 22,
    StepperMotorStatus = 23,
    RequestDriverStatus = 24,
    WifiConfig = 25,
    WifiStatus = 26,
    JsonMessage = 27,
    McuCommand = 28,
    McuReply = 29,
    FileDownloadStartRequest = 30,
    FileDownloadStartResponse = 31,
    FileDownloadDataRequest = 32,
    FileDownloadDataResponse = 33,
    FileUploadStart = 34,
    FileUploadStop = 35,
    FileUploadData = 36,
    SwUpdateCommand = 37,
    SwUpdateStatus = 38,
    SystemStatus = 39,
    HostInfo = 40,
};

// Highest type that has a payload class.
constexpr quint8 LastPayloadType = 40;

// The name of a type, "Unknown" above LastPayloadType. Static text.
const char* payloadTypeString(PayloadType type);

// Same numbers as the settings store's Wi-Fi mode.
enum class WifiMode : quint8 {
    // Not a bit mask: 2 is access point plus station and 3 is the station alone, so testing bit 0
    // for the access point would match MODE_STA and miss MODE_AP_STA.
    MODE_OFF = 0,
    MODE_AP = 1,
    MODE_AP_STA = 2,
    MODE_STA = 3,
};

// Used by SwUpdateCommand and SwUpdateStatus alike. DataFixed does no range check, so a received
// byte above 5 is kept as it is and a switch over this type needs a default branch.
enum class SwUpdateCmd : quint8 {
    None = 0,
    Begin = 1,
    Data = 2,
    Finish = 3,
    Abort = 4,
    Restart = 5,
};

// A new field holds zero, so a download response whose status was never set reads as Ok.
enum class FileDownloadStatus : quint8 {
    Ok = 0,
    Error = 1,
    FileNotFound = 2,
    ReadError = 3,
    EndOfFile = 4,
    SeekError = 5,
    SizeOvershoot = 6,
    Preparing = 7,
};

// Base of every payload. A payload never writes its own type byte: the frame does.
class MessagePayload : public ProtoApi::Message
{
public:
    explicit MessagePayload(PayloadType type);
    ~MessagePayload() override;

    PayloadType payloadType() const { return m_payloadType; }

    // A new copy with the same field values.
    virtual std::unique_ptr<MessagePayload> clone() const = 0;

protected:
    // Protected so that payloads cannot be assigned through MessagePayload references, which would
    // copy the type and the buffer but none of the derived class's fields.
    MessagePayload& operator=(const MessagePayload&) = default;

private:
    PayloadType m_payloadType;
};

// A new payload of that type in its initial state; null for None and unknown types.
std::unique_ptr<MessagePayload> createPayload(PayloadType type);

// Type and clone() for a concrete payload class. Cloning default-constructs (so
// the fields register with the copy) and then copies the values across.
template <class Derived, PayloadType Type>
class PayloadImpl : public MessagePayload
{
public:
    static constexpr PayloadType StaticType = Type;

    PayloadImpl()
        : MessagePayload(Type)
    {
    }

    // The assignment runs through the bases and then the members: Message takes over buffer and
    // read position but keeps the copy's own field list, and each field takes the value but keeps
    // its owner. The copy therefore never points into the source.
    std::unique_ptr<MessagePayload> clone() const override
    {
        auto copy = std::make_unique<Derived>();
        *copy = static_cast<const Derived&>(*this);
        return copy;
    }

protected:
    PayloadImpl& operator=(const PayloadImpl&) = default;
};

using Bool = ProtoApi::DataFixed<bool>;
using U8 = ProtoApi::DataFixed<quint8>;
using U32 = ProtoApi::DataFixed<quint32>;
using U64 = ProtoApi::DataFixed<quint64>;
using String = ProtoApi::DataString;

// One field: a mutable and a const accessor named like it, and the member, whose
// place among the members is its place on the wire.
#define ZYR_PAYLOAD_FIELD(FieldType, name) \
public:                                    \
    FieldType& name()                      \
    {                                      \
        return m_##name;                   \
    }                                      \
    const FieldType& name() const          \
    {                                      \
        return m_##name;                   \
    }                                      \
                                           \
private:                                   \
    FieldType m_##name{ this };

// Name serves as both class and enumerator, so the two have to be spelled alike. With no field
// registered, size() is 0 and serialize() leaves an empty buffer.
#define ZYR_EMPTY_PAYLOAD(Name)                              \
    class Name : public PayloadImpl<Name, PayloadType::Name> \
    { };

// For these the type says everything. Reading one from a non-empty byte array fails, because
// deserialize() requires the fields to end exactly where the bytes do.
ZYR_EMPTY_PAYLOAD(Ack)
ZYR_EMPTY_PAYLOAD(Ping)
ZYR_EMPTY_PAYLOAD(Pong)
ZYR_EMPTY_PAYLOAD(Reset)
ZYR_EMPTY_PAYLOAD(DcHallStopMotor)
ZYR_EMPTY_PAYLOAD(DcHallTestMotor)
ZYR_EMPTY_PAYLOAD(PwmFadeIn)
ZYR_EMPTY_PAYLOAD(PwmFadeOut)
ZYR_EMPTY_PAYLOAD(StepperMotorStop)
ZYR_EMPTY_PAYLOAD(RequestDriverStatus)

class Nack : public PayloadImpl<Nack, PayloadType::Nack>
{
public:
    // No reason is named 0, which is what a new Nack holds until one is set. Unnamed numbers such
    // as 2 are still stored and returned when received.
    enum NackReason : quint8 {
        CrcError = 1,
        UnexpectedPayload = 4,
        NotSupported = 5,
        Timeout = 7,
        FileUploadBusy = 8,
        FileUploadOffset = 9,
        FileUploadOverflow = 10,
        FileUploadStorage = 11,
        FileUploadTimeout = 12,
        FileUploadIllegalState = 13,
        FileUploadIllegalSize = 14,
        FileUploadNotStarted = 15,
    };
    // The macro ends with private:, so a public member added below it needs its own public: label.
    ZYR_PAYLOAD_FIELD(ProtoApi::DataFixed<NackReason>, nackReason)
};

class DiscreteStatus : public PayloadImpl<DiscreteStatus, PayloadType::DiscreteStatus>
{
    ZYR_PAYLOAD_FIELD(Bool, valid)
    ZYR_PAYLOAD_FIELD(Bool, discreteHigh)
};

// Five bytes, with the U32 directly behind the flag: a valid reading of 3300 travels as 01 E4 0C
// 00 00.
class AdcStatus : public PayloadImpl<AdcStatus, PayloadType::AdcStatus>
{
    ZYR_PAYLOAD_FIELD(Bool, valid)
    ZYR_PAYLOAD_FIELD(U32, adcVoltage)
};

class DcHallStartMotor : public PayloadImpl<DcHallStartMotor, PayloadType::DcHallStartMotor>
{
    ZYR_PAYLOAD_FIELD(U32, pwmDuty10th)
    ZYR_PAYLOAD_FIELD(U32, pwmFrequency)
};

class DcHallStartMotorSteps : public PayloadImpl<DcHallStartMotorSteps, PayloadType::DcHallStartMotorSteps>
{
    ZYR_PAYLOAD_FIELD(U32, pwmDuty10th)
    ZYR_PAYLOAD_FIELD(U32, pwmFrequency)
    ZYR_PAYLOAD_FIELD(U32, steps)
};

// Sixteen bytes: three flags, motorRunTime at offset 3, motorTestStatus at 11 and stepCounter at
// 12. The wide fields are unaligned, so a plain struct laid over the bytes would not match.
class DcHallStatus : public PayloadImpl<DcHallStatus, PayloadType::DcHallStatus>
{
public:
    // 1 and 2 both mean that the test runs.
    enum MotorTestStatus : quint8 {
        Idle = 0,
        Started = 1,
        Running = 2,
        Passed = 3,
        Failed = 4,
    };
    ZYR_PAYLOAD_FIELD(Bool, valid)
    ZYR_PAYLOAD_FIELD(Bool, faultPinActive)
    ZYR_PAYLOAD_FIELD(Bool, motorRunning)
    ZYR_PAYLOAD_FIELD(U64, motorRunTime)
    ZYR_PAYLOAD_FIELD(ProtoApi::DataFixed<MotorTestStatus>, motorTestStatus)
    ZYR_PAYLOAD_FIELD(U32, stepCounter)
};

// Each string costs two count bytes plus its content: productNo "AB" with serialNo "7" gives 02 00
// 41 42 01 00 37.
class EepromFlash : public PayloadImpl<EepromFlash, PayloadType::EepromFlash>
{
    ZYR_PAYLOAD_FIELD(String, productNo)
    ZYR_PAYLOAD_FIELD(String, serialNo)
};

class EepromStatus : public PayloadImpl<EepromStatus, PayloadType::EepromStatus>
{
    ZYR_PAYLOAD_FIELD(Bool, valid)
    ZYR_PAYLOAD_FIELD(String, productNo)
    ZYR_PAYLOAD_FIELD(String, serialNo)
};

class PwmFaderSettings : public PayloadImpl<PwmFaderSettings, PayloadType::PwmFaderSettings>
{
    ZYR_PAYLOAD_FIELD(U32, fadeInDutyPercent)
    ZYR_PAYLOAD_FIELD(U32, fadeOutDutyPercent)
    ZYR_PAYLOAD_FIELD(U32, fadeInTimeMs)
    ZYR_PAYLOAD_FIELD(U32, fadeOutTimeMs)
};

class PwmSetDuty : public PayloadImpl<PwmSetDuty, PayloadType::PwmSetDuty>
{
    ZYR_PAYLOAD_FIELD(U32, pwmDuty)
};

class StepperMotorStart : public PayloadImpl<StepperMotorStart, PayloadType::StepperMotorStart>
{
    ZYR_PAYLOAD_FIELD(Bool, direction)
    ZYR_PAYLOAD_FIELD(U32, startFrequency)
    ZYR_PAYLOAD_FIELD(U32, runFrequency)
    ZYR_PAYLOAD_FIELD(U32, rampFreqPerStep)
};

// Not StepperMotorStart with a field appended: steps sits at offset 1 and moves the three fields
// after it back by four bytes.
class StepperMotorStartSteps : public PayloadImpl<StepperMotorStartSteps, PayloadType::StepperMotorStartSteps>
{
    ZYR_PAYLOAD_FIELD(Bool, direction)
    ZYR_PAYLOAD_FIELD(U32, steps)
    ZYR_PAYLOAD_FIELD(U32, startFrequency)
    ZYR_PAYLOAD_FIELD(U32, runFrequency)
    ZYR_PAYLOAD_FIELD(U32, rampFreqPerStep)
};

class StepperMotorChangeRunFrequency
    : public PayloadImpl<StepperMotorChangeRunFrequency, PayloadType::StepperMotorChangeRunFrequency>
{
    ZYR_PAYLOAD_FIELD(U32, runFrequency)
};

// motorRunning precedes faultPinActive here, while DcHallStatus has them the other way round. Both
// are single bytes, so mixing up the order would still parse, with the two flags exchanged.
class StepperMotorStatus : public PayloadImpl<StepperMotorStatus, PayloadType::StepperMotorStatus>
{
    ZYR_PAYLOAD_FIELD(Bool, valid)
    ZYR_PAYLOAD_FIELD(Bool, motorRunning)
    ZYR_PAYLOAD_FIELD(Bool, faultPinActive)
};

// Every field is on the wire whatever wifiMode and staDhcp say; an unused string still costs its
// two count bytes. With all nine strings empty the payload is 20 bytes: 18 for the counts, one for
// the mode and one for staDhcp.
class WifiConfig : public PayloadImpl<WifiConfig, PayloadType::WifiConfig>
{
    ZYR_PAYLOAD_FIELD(ProtoApi::DataFixed<WifiMode>, wifiMode)
    ZYR_PAYLOAD_FIELD(String, apSsid)
    ZYR_PAYLOAD_FIELD(String, apPassword)
    ZYR_PAYLOAD_FIELD(String, apIp)
    ZYR_PAYLOAD_FIELD(String, staSsid)
    ZYR_PAYLOAD_FIELD(String, staPassword)
    ZYR_PAYLOAD_FIELD(Bool, staDhcp)
    ZYR_PAYLOAD_FIELD(String, staStaticIp)
    ZYR_PAYLOAD_FIELD(String, staStaticGateway)
    ZYR_PAYLOAD_FIELD(String, staStaticNetmask)
    ZYR_PAYLOAD_FIELD(String, staStaticDns)
};

class WifiStatus : public PayloadImpl<WifiStatus, PayloadType::WifiStatus>
{
    ZYR_PAYLOAD_FIELD(Bool, valid)
    ZYR_PAYLOAD_FIELD(String, apIp)
    ZYR_PAYLOAD_FIELD(String, apMac)
    ZYR_PAYLOAD_FIELD(String, staIp)
    ZYR_PAYLOAD_FIELD(String, staMac)
};

// A text above 65535 bytes is cut by setValue() with only a log warning, which would leave
// incomplete JSON, so the size has to be checked before it is set.
class JsonMessage : public PayloadImpl<JsonMessage, PayloadType::JsonMessage>
{
    ZYR_PAYLOAD_FIELD(String, json)
    ZYR_PAYLOAD_FIELD(U32, refMsgCounter)
};

class McuCommand : public PayloadImpl<McuCommand, PayloadType::McuCommand>
{
    ZYR_PAYLOAD_FIELD(String, command)
};

class McuReply : public PayloadImpl<McuReply, PayloadType::McuReply>
{
    ZYR_PAYLOAD_FIELD(String, reply)
};

class FileDownloadStartRequest : public PayloadImpl<FileDownloadStartRequest, PayloadType::FileDownloadStartRequest>
{
    ZYR_PAYLOAD_FIELD(String, fileName)
};

// The fields behind fileName have no fixed offset: fileSize starts at 2 with an empty name and at
// 12 with a ten-byte one.
class FileDownloadStartResponse : public PayloadImpl<FileDownloadStartResponse, PayloadType::FileDownloadStartResponse>
{
    ZYR_PAYLOAD_FIELD(String, fileName)
    ZYR_PAYLOAD_FIELD(U32, fileSize)
    ZYR_PAYLOAD_FIELD(ProtoApi::DataFixed<FileDownloadStatus>, status)
    ZYR_PAYLOAD_FIELD(U32, refMsgCounter)
};

class FileDownloadDataRequest : public PayloadImpl<FileDownloadDataRequest, PayloadType::FileDownloadDataRequest>
{
    ZYR_PAYLOAD_FIELD(String, fileName)
    ZYR_PAYLOAD_FIELD(U32, chunkOffset)
    ZYR_PAYLOAD_FIELD(U32, chunkSize)
};

// chunkData brings its own count, so a short chunk needs no extra field. It holds at most 65535
// bytes, although the U32 chunkSize of a request can name more.
class FileDownloadDataResponse : public PayloadImpl<FileDownloadDataResponse, PayloadType::FileDownloadDataResponse>
{
    ZYR_PAYLOAD_FIELD(String, fileName)
    ZYR_PAYLOAD_FIELD(U32, chunkOffset)
    ZYR_PAYLOAD_FIELD(String, chunkData)
    ZYR_PAYLOAD_FIELD(ProtoApi::DataFixed<FileDownloadStatus>, status)
    ZYR_PAYLOAD_FIELD(U32, refMsgCounter)
};

class FileUploadStart : public PayloadImpl<FileUploadStart, PayloadType::FileUploadStart>
{
    ZYR_PAYLOAD_FIELD(String, fileName)
    ZYR_PAYLOAD_FIELD(U32, fileSize)
};

class FileUploadStop : public PayloadImpl<FileUploadStop, PayloadType::FileUploadStop>
{
public:
    // Any other value ends the upload as aborted.
    enum StopReason : quint8 {
        // A new stopReason holds 0, which by the rule above means aborted, so a normal end has to
        // set this value explicitly.
        Finished = 1,
    };
    ZYR_PAYLOAD_FIELD(ProtoApi::DataFixed<StopReason>, stopReason)
    ZYR_PAYLOAD_FIELD(U32, transferedSize)
};

// Carries no file name, unlike the download messages; among the upload payloads only
// FileUploadStart has one. Each chunk costs ten bytes on top of its data.
class FileUploadData : public PayloadImpl<FileUploadData, PayloadType::FileUploadData>
{
    ZYR_PAYLOAD_FIELD(U32, chunkNo)
    ZYR_PAYLOAD_FIELD(U32, chunkOffset)
    ZYR_PAYLOAD_FIELD(String, chunkData)
};

class SwUpdateCommand : public PayloadImpl<SwUpdateCommand, PayloadType::SwUpdateCommand>
{
    ZYR_PAYLOAD_FIELD(ProtoApi::DataFixed<SwUpdateCmd>, cmd)
    ZYR_PAYLOAD_FIELD(U32, transactionId)
    ZYR_PAYLOAD_FIELD(U32, chunkNo)
    ZYR_PAYLOAD_FIELD(String, chunkData)
};

class SwUpdateStatus : public PayloadImpl<SwUpdateStatus, PayloadType::SwUpdateStatus>
{
    ZYR_PAYLOAD_FIELD(Bool, valid)
    ZYR_PAYLOAD_FIELD(ProtoApi::DataFixed<SwUpdateCmd>, cmd)
    ZYR_PAYLOAD_FIELD(Bool, success)
    ZYR_PAYLOAD_FIELD(U32, transactionId)
    ZYR_PAYLOAD_FIELD(String, swVersionNo)
};

class SystemStatus : public PayloadImpl<SystemStatus, PayloadType::SystemStatus>
{
public:
    // The ESP's own status code; stored, never interpreted here.
    enum Status : quint8 {
        // One name is enough: the underlying type is a full byte, so a received 7 stays 7 and is
        // written back as 7.
        Undefined = 0,
    };
    ZYR_PAYLOAD_FIELD(ProtoApi::DataFixed<Status>, status)
    ZYR_PAYLOAD_FIELD(U32, freeHeapSize)
    ZYR_PAYLOAD_FIELD(U32, messageNumTx)
    ZYR_PAYLOAD_FIELD(U32, messageNumRx)
    ZYR_PAYLOAD_FIELD(U32, messageNumRxErrors)
    ZYR_PAYLOAD_FIELD(U32, messageNumTxTimeouts)
};

// LastPayloadType repeats this class's number as a literal, so a payload type added behind it has
// to raise that constant too.
class HostInfo : public PayloadImpl<HostInfo, PayloadType::HostInfo>
{
    ZYR_PAYLOAD_FIELD(String, hostName)
    ZYR_PAYLOAD_FIELD(String, serialNo)
    ZYR_PAYLOAD_FIELD(String, firmwareVersionNo)
};

#undef ZYR_EMPTY_PAYLOAD
#undef ZYR_PAYLOAD_FIELD

} // namespace Payload
} // namespace ZyrProtocol
