#include "Payloads.h"

namespace ZyrProtocol {
namespace Payload {

namespace {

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
    const quint8 value = static_cast<quint8>(type);
    return value <= LastPayloadType ? TypeNames[value] : "Unknown";
}

MessagePayload::MessagePayload(PayloadType type) : m_payloadType(type) {}

MessagePayload::~MessagePayload() = default;

MessagePayload* createPayload(PayloadType type)
{
    switch (type) {
    case PayloadType::None:
        return nullptr;
    case PayloadType::Ack:
        return new Ack;
    case PayloadType::Nack:
        return new Nack;
    case PayloadType::Ping:
        return new Ping;
    case PayloadType::Pong:
        return new Pong;
    case PayloadType::Reset:
        return new Reset;
    case PayloadType::DiscreteStatus:
        return new DiscreteStatus;
    case PayloadType::AdcStatus:
        return new AdcStatus;
    case PayloadType::DcHallStartMotor:
        return new DcHallStartMotor;
    case PayloadType::DcHallStartMotorSteps:
        return new DcHallStartMotorSteps;
    case PayloadType::DcHallStopMotor:
        return new DcHallStopMotor;
    case PayloadType::DcHallTestMotor:
        return new DcHallTestMotor;
    case PayloadType::DcHallStatus:
        return new DcHallStatus;
    case PayloadType::EepromFlash:
        return new EepromFlash;
    case PayloadType::EepromStatus:
        return new EepromStatus;
    case PayloadType::PwmFaderSettings:
        return new PwmFaderSettings;
    case PayloadType::PwmFadeIn:
        return new PwmFadeIn;
    case PayloadType::PwmFadeOut:
        return new PwmFadeOut;
    case PayloadType::PwmSetDuty:
        return new PwmSetDuty;
    case PayloadType::StepperMotorStart:
        return new StepperMotorStart;
    case PayloadType::StepperMotorStartSteps:
        return new StepperMotorStartSteps;
    case PayloadType::StepperMotorStop:
        return new StepperMotorStop;
    case PayloadType::StepperMotorChangeRunFrequency:
        return new StepperMotorChangeRunFrequency;
    case PayloadType::StepperMotorStatus:
        return new StepperMotorStatus;
    case PayloadType::RequestDriverStatus:
        return new RequestDriverStatus;
    case PayloadType::WifiConfig:
        return new WifiConfig;
    case PayloadType::WifiStatus:
        return new WifiStatus;
    case PayloadType::JsonMessage:
        return new JsonMessage;
    case PayloadType::McuCommand:
        return new McuCommand;
    case PayloadType::McuReply:
        return new McuReply;
    case PayloadType::FileDownloadStartRequest:
        return new FileDownloadStartRequest;
    case PayloadType::FileDownloadStartResponse:
        return new FileDownloadStartResponse;
    case PayloadType::FileDownloadDataRequest:
        return new FileDownloadDataRequest;
    case PayloadType::FileDownloadDataResponse:
        return new FileDownloadDataResponse;
    case PayloadType::FileUploadStart:
        return new FileUploadStart;
    case PayloadType::FileUploadStop:
        return new FileUploadStop;
    case PayloadType::FileUploadData:
        return new FileUploadData;
    case PayloadType::SwUpdateCommand:
        return new SwUpdateCommand;
    case PayloadType::SwUpdateStatus:
        return new SwUpdateStatus;
    case PayloadType::SystemStatus:
        return new SystemStatus;
    case PayloadType::HostInfo:
        return new HostInfo;
    }
    return nullptr;
}

} // namespace Payload
} // namespace ZyrProtocol
