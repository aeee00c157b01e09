#include "StartStopLightDriver.h"

using namespace ZyrProtocol;

StartStopLightDriver::StartStopLightDriver(DriverId id, QObject* parent)
    : EspDeviceDriver(id, parent)
{
    m_standbyFaderTimer.setSingleShot(true);
    connect(&m_standbyFaderTimer, &QTimer::timeout, this, &StartStopLightDriver::processStandbyFaderTimeout);
}

void StartStopLightDriver::setTimings(int fadeMs, int pauseMs)
{
    m_fadeMs = fadeMs;
    m_pauseMs = pauseMs;
}

void StartStopLightDriver::updateStartStopPwm()
{
    if (m_standbyActive)
        return;
    auto* payload = new Payload::PwmSetDuty;
    payload->pwmDuty().setValue(quint32(m_startStopDutyCycle));
    send(payload);
}

void StartStopLightDriver::setStartStopDutyCycle(int duty)
{
    if (duty == m_startStopDutyCycle)
        return;
    m_startStopDutyCycle = duty;
    emit startStopDutyCycleChanged(duty);
    updateStartStopPwm();
}

void StartStopLightDriver::resetStartStopDutyCycle()
{
    setStartStopDutyCycle(StartStopDutyIdle);
}

void StartStopLightDriver::startGrinding()
{
    setStartStopDutyCycle(StartStopDutyGrinding);
}

void StartStopLightDriver::stopGrinding()
{
    setStartStopDutyCycle(StartStopDutyIdle);
}

void StartStopLightDriver::processStandbyChanged(bool bStandbyActive)
{
    if (bStandbyActive == m_standbyActive)
        return;
    m_standbyActive = bStandbyActive;
    if (bStandbyActive) {
        m_standbyFaderTimer.start(m_fadeMs);
        m_faderState = StandbyFaderState::FadeIn;
    } else {
        m_standbyFaderTimer.stop();
        m_faderState = StandbyFaderState::Idle;
    }
    updateStartStopPwm();
}

void StartStopLightDriver::processStandbyFaderTimeout()
{
    switch (m_faderState) {
    case StandbyFaderState::FadeIn:
        send(new Payload::PwmFadeIn);
        m_faderState = StandbyFaderState::FadeOut;
        m_standbyFaderTimer.start(m_fadeMs);
        break;
    case StandbyFaderState::FadeOut:
        send(new Payload::PwmFadeOut);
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
    updateStartStopPwm();
}

void StartStopLightDriver::processAlive(bool alive)
{
    if (alive)
        updateStartStopPwm();
}

void StartStopLightDriver::processMessageFrame(const MessageFrame& frame)
{
    nackFrame(frame, Payload::Nack::NotSupported);
}
