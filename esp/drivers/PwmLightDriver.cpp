/*
 * Sends the light commands, records whether the last accepted one lit the light, and runs the
 * timer behind the standby cycle. The cycle itself sends nothing: after each step it calls a hook
 * in which the derived class decides what to do.
 */
#include "PwmLightDriver.h"

using namespace ZyrProtocol;

PwmLightDriver::PwmLightDriver(DriverId id, QObject* parent)
    : EspDeviceDriver(id, parent)
{
    // Single shot, because each step starts the timer again with its own length.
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
        // The hook is first called when this time is over. With the default times it runs 1000,
        // 2000 and 5000 ms after standby began.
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
    commandSent(send(std::move(payload)), duty > 0);
}

void PwmLightDriver::sendFadeIn()
{
    commandSent(send(std::make_unique<Payload::PwmFadeIn>()), true);
}

void PwmLightDriver::sendFadeOut()
{
    commandSent(send(std::make_unique<Payload::PwmFadeOut>()), false);
}

// A command the stack refused never reaches the board: the light stays as it was.
void PwmLightDriver::commandSent(bool sent, bool lit)
{
    if (sent && Runel::storeChanged(m_lightOn, lit))
        emit lightOnChanged(lit);
}

void PwmLightDriver::processStandbyFaderTimeout()
{
    // The state moves on before the hook runs, so the finished step is kept for it. With the hook
    // last, a changeStandby(false) made there also stops the timer just started.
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
