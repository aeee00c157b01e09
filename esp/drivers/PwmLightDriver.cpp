#include "PwmLightDriver.h"

using namespace ZyrProtocol;

PwmLightDriver::PwmLightDriver(DriverId id, QObject* parent)
    : EspDeviceDriver(id, parent)
{
    m_standbyFaderTimer.setSingleShot(true);
    connect(&m_standbyFaderTimer, &QTimer::timeout, this, &PwmLightDriver::processStandbyFaderTimeout);
}

void PwmLightDriver::setFaderTimings(int fadeMs, int pauseMs)
{
    m_fadeMs = fadeMs;
    m_pauseMs = pauseMs;
}

bool PwmLightDriver::changeStandby(bool active)
{
    if (!Runel::storeChanged(m_standbyActive, active))
        return false;
    if (active) {
        m_standbyFaderTimer.start(m_fadeMs);
        m_faderState = StandbyFaderState::FadeIn;
    } else {
        m_standbyFaderTimer.stop();
        m_faderState = StandbyFaderState::Idle;
    }
    return true;
}

void PwmLightDriver::sendSetDuty(int duty)
{
    auto payload = std::make_unique<Payload::PwmSetDuty>();
    payload->pwmDuty().setValue(quint32(duty));
    send(std::move(payload));
}

void PwmLightDriver::processStandbyFaderTimeout()
{
    const StandbyFaderState step = m_faderState;
    switch (step) {
    case StandbyFaderState::FadeIn:
        m_faderState = StandbyFaderState::FadeOut;
        m_standbyFaderTimer.start(m_fadeMs);
        break;
    case StandbyFaderState::FadeOut:
        m_faderState = StandbyFaderState::Pause;
        m_standbyFaderTimer.start(m_pauseMs);
        break;
    case StandbyFaderState::Pause:
        m_faderState = StandbyFaderState::FadeIn;
        m_standbyFaderTimer.start(m_fadeMs);
        break;
    case StandbyFaderState::Idle:
        break;
    }
    processStandbyFaderStep(step);
}

void PwmLightDriver::processMessageFrame(const MessageFrame& frame)
{
    nackFrame(frame, Payload::Nack::NotSupported);
}
