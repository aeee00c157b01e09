/*
 * Maps a payload type number to its name and to a new object of the matching class. On the receive
 * path MessagePayloadRef reads the type byte, gets an object from createPayload() and lets it read
 * its fields. The name table and the switch both follow PayloadType, so a new type needs an entry
 * in each.
 */
#include "Payloads.h"

namespace ZyrProtocol {
namespace Payload {

namespace {

// Indexed by the type number, so the order must be that of PayloadType: value 3 gives "Ping". Too
// many entries do not compile, but too few leave null pointers at the end.
const char* const TypeNames[LastPayloadType + 1] = {
    "None",
    "Ack",
    "Nack",
    "Ping",
    "Pong",
    "Reset",
    "DiscreteStatus",
    "AdcStatus",
    "DcHallStartMotor",
    "DcHallStartMotorSteps",
    "DcHallStopMotor",
    "DcHallTestMotor",
    "DcHallStatus",
    "EepromFlash",
    "EepromStatus",
    "PwmFaderSettings",
    "PwmFadeIn",
    "PwmFadeOut",
    "PwmSetDuty",
    "StepperMotorStart",
    "StepperMotorStartSteps",
    "StepperMotorStop",
    "StepperMotorChangeRunFrequency",
    "StepperMotorStatus",
    "RequestDriverStatus",
    "WifiConfig",
    "WifiStatus",
    "JsonMessage",
    "McuCommand",
    "McuReply",
    "FileDownloadStartRequest",
    "FileDownloadStartResponse",
    "FileDownloadDataRequest",
    "FileDownloadDataResponse",
    "FileUploadStart",
    "FileUploadStop",
    "FileUploadData",
    "SwUpdateCommand",
    "SwUpdateStatus",
    "SystemStatus",
    "HostInfo",
};

} // namespace

const char* payloadTypeString(PayloadType type)
{
    // A type cast from a received byte can lie outside the enumerators, so the index is checked
    // first. The value is unsigned and needs no lower bound; 255 gives "Unknown". The result
    // points to static text that the caller must not free.
    const quint8 value = static_cast<quint8>(type);
    return value <= LastPayloadType ? TypeNames[value] : "Unknown";
}

// The derived class hands in its own type, and MessagePayloadRef::setValue() reads it back for the
// type byte it writes.
MessagePayload::MessagePayload(PayloadType type)
    : m_payloadType(type)
{
}

MessagePayload::~MessagePayload() = default;

// The caller owns the new object, whose fields are filled by deserialize() on the receive path.
std::unique_ptr<MessagePayload> createPayload(PayloadType type)
{
    // Without a default label, compilers can warn about an enumerator that has no case; adding one
    // would hide a forgotten type.
    switch (type) {
    case PayloadType::None:
        return nullptr;
    case PayloadType::Ack:
        return std::make_unique<Ack>();
    case PayloadType::Nack:
        return std::make_unique<Nack>();
    case PayloadType::Ping:
        return std::make_unique<Ping>();
    case PayloadType::Pong:
        return std::make_unique<Pong>();
    case PayloadType::Reset:
        return std::make_unique<Reset>();
    // The class must match its label. MessagePayloadRef takes the type from the object, not from
    // the byte, so a wrong class would report the wrong type and read the wrong fields.
    case PayloadType::DiscreteStatus:
        return std::make_unique<DiscreteStatus>();
    case PayloadType::AdcStatus:
        return std::make_unique<AdcStatus>();
    case PayloadType::DcHallStartMotor:
        return std::make_unique<DcHallStartMotor>();
    case PayloadType::DcHallStartMotorSteps:
        return std::make_unique<DcHallStartMotorSteps>();
    case PayloadType::DcHallStopMotor:
        return std::make_unique<DcHallStopMotor>();
    case PayloadType::DcHallTestMotor:
        return std::make_unique<DcHallTestMotor>();
    case PayloadType::DcHallStatus:
        return std::make_unique<DcHallStatus>();
    case PayloadType::EepromFlash:
        return std::make_unique<EepromFlash>();
    case PayloadType::EepromStatus:
        return std::make_unique<EepromStatus>();
    case PayloadType::PwmFaderSettings:
        return std::make_unique<PwmFaderSettings>();
    case PayloadType::PwmFadeIn:
        return std::make_unique<PwmFadeIn>();
    case PayloadType::PwmFadeOut:
        return std::make_unique<PwmFadeOut>();
    case PayloadType::PwmSetDuty:
        return std::make_unique<PwmSetDuty>();
    case PayloadType::StepperMotorStart:
        return std::make_unique<StepperMotorStart>();
    case PayloadType::StepperMotorStartSteps:
        return std::make_unique<StepperMotorStartSteps>();
    case PayloadType::StepperMotorStop:
        return std::make_unique<StepperMotorStop>();
    case PayloadType::StepperMotorChangeRunFrequency:
        return std::make_unique<StepperMotorChangeRunFrequency>();
    case PayloadType::StepperMotorStatus:
        return std::make_unique<StepperMotorStatus>();
    case PayloadType::RequestDriverStatus:
        return std::make_unique<RequestDriverStatus>();
    // WifiDriver sends this type and receives the next one; both are made here because the switch
    // does not depend on the direction.
    case PayloadType::WifiConfig:
        return std::make_unique<WifiConfig>();
    case PayloadType::WifiStatus:
        return std::make_unique<WifiStatus>();
    case PayloadType::JsonMessage:
        return std::make_unique<JsonMessage>();
    case PayloadType::McuCommand:
        return std::make_unique<McuCommand>();
    case PayloadType::McuReply:
        return std::make_unique<McuReply>();
    case PayloadType::FileDownloadStartRequest:
        return std::make_unique<FileDownloadStartRequest>();
    case PayloadType::FileDownloadStartResponse:
        return std::make_unique<FileDownloadStartResponse>();
    case PayloadType::FileDownloadDataRequest:
        return std::make_unique<FileDownloadDataRequest>();
    case PayloadType::FileDownloadDataResponse:
        return std::make_unique<FileDownloadDataResponse>();
    case PayloadType::FileUploadStart:
        return std::make_unique<FileUploadStart>();
    case PayloadType::FileUploadStop:
        return std::make_unique<FileUploadStop>();
    case PayloadType::FileUploadData:
        return std::make_unique<FileUploadData>();
    case PayloadType::SwUpdateCommand:
        return std::make_unique<SwUpdateCommand>();
    case PayloadType::SwUpdateStatus:
        return std::make_unique<SwUpdateStatus>();
    case PayloadType::SystemStatus:
        return std::make_unique<SystemStatus>();
    case PayloadType::HostInfo:
        return std::make_unique<HostInfo>();
    }
    // Reached by values without a case. MessagePayloadRef::deserializeData() then returns false,
    // as it does for None.
    return nullptr;
}

} // namespace Payload
} // namespace ZyrProtocol
