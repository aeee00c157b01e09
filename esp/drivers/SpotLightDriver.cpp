#include "SpotLightDriver.h"

#include <QThread>

using namespace ZyrProtocol;

SpotLightDriver::SpotLightDriver(DriverId id, QObject* parent)
    : EspDeviceDriver(id, parent)
{
    m_standbyFaderTimer.setSingleShot(true);
    m_postGrindTimer.setSingleShot(true);
    m_postGrindTimer.setInterval(DefaultPostGrindMs);
    connect(&m_standbyFaderTimer, &QTimer::timeout, this, &SpotLightDriver::processStandbyFaderTimeout);
    connect(&m_postGrindTimer, &QTimer::timeout, this, &SpotLightDriver::processSpotLightPostGrindTimeout);
}

void SpotLightDriver::setTimings(int postGrindMs, int fadeMs, int pauseMs, int aliveHoldMs)
{
    m_postGrindTimer.setInterval(postGrindMs);
    m_fadeMs = fadeMs;
    m_pauseMs = pauseMs;
    m_aliveHoldMs = aliveHoldMs;
}

void SpotLightDriver::sendSetDuty(int duty)
{
    auto* payload = new Payload::PwmSetDuty;
    payload->pwmDuty().setValue(quint32(duty));
    send(payload);
}

void SpotLightDriver::setSpotLightState(SpotLightState requested)
{
    if (requested == m_state)
        return;
    if (m_spotLightPermanentEnabled) {
        sendSetDuty(SpotLightDutyGrinding);
        m_state = On;
        return;
    }

    switch (m_state) {
    case Idle:
        if (requested == On) {
            send(new Payload::PwmFadeIn);
            m_state = On;
        } else if (requested == FullOn) {
            sendSetDuty(SpotLightDutyGrinding);
            m_state = On;
        }
        break;
    case On:
        if (requested == Idle) {
            send(new Payload::PwmFadeOut);
            m_state = Idle;
        } else if (requested == Standby) {
            send(new Payload::PwmFadeOut);
            m_state = Standby;
        } else if (requested == PostGrind) {
            m_postGrindTimer.start();
            m_state = PostGrind;
        } else if (requested == FullOff) {
            sendSetDuty(SpotLightDutyIdle);
            m_state = Idle;
        }
        break;
    case PostGrind:
        if (requested == Idle) {
            send(new Payload::PwmFadeOut);
            m_state = Idle;
        } else if (requested == Standby) {
            send(new Payload::PwmFadeOut);
            m_state = Standby;
        } else if (requested == On) {
            m_postGrindTimer.stop();
            m_state = On;
        }
        break;
    case Standby:
        if (requested == On) {
            send(new Payload::PwmFadeIn);
            m_state = On;
        }
        break;
    case FullOn:
    case FullOff:
        break;
    }
}

void SpotLightDriver::startGrinding()
{
    if (m_showSpotLight)
        setSpotLightState(On);
}

void SpotLightDriver::stopGrinding()
{
    setSpotLightState(PostGrind);
}

void SpotLightDriver::processSpotLightPostGrindTimeout()
{
    setSpotLightState(Idle);
}

void SpotLightDriver::setSpotLightPermanentEnabled(bool enabled)
{
    if (enabled == m_spotLightPermanentEnabled)
        return;
    m_spotLightPermanentEnabled = enabled;
    setSpotLightState(enabled ? On : Idle);
}

void SpotLightDriver::processShowSpotLightChanged(bool bShow)
{
    m_showSpotLight = bShow;
}

void SpotLightDriver::processStandbyChanged(bool bStandbyActive)
{
    if (bStandbyActive == m_standbyActive)
        return;
    m_standbyActive = bStandbyActive;
    if (bStandbyActive) {
        m_standbyFaderTimer.start(m_fadeMs);
        m_faderState = StandbyFaderState::FadeIn;
        setSpotLightState(Standby);
    } else {
        m_standbyFaderTimer.stop();
        m_faderState = StandbyFaderState::Idle;
        setSpotLightState(Idle);
    }
}

void SpotLightDriver::processStandbyFaderTimeout()
{
    // The spot light stays dark in standby: the cycle runs like the button light's,
    // but nothing is sent.
    switch (m_faderState) {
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
}

void SpotLightDriver::setSpotLightDutyCycle(int duty)
{
    if (duty == m_spotLightDutyCycle)
        return;
    m_spotLightDutyCycle = duty;
    emit spotLightDutyCycleChanged(duty);
    sendSetDuty(duty);
}

void SpotLightDriver::resetSpotLightDutyCycle()
{
    setSpotLightDutyCycle(0);
}

void SpotLightDriver::processAlive(bool alive)
{
    if (!alive)
        return;
    auto* settings = new Payload::PwmFaderSettings;
    settings->fadeInDutyPercent().setValue(SpotLightDutyGrinding);
    settings->fadeOutDutyPercent().setValue(0);
    settings->fadeInTimeMs().setValue(500);
    settings->fadeOutTimeMs().setValue(1000);
    send(settings);
    // A short greeting flash at every link-up: on, then the post-grind fade-out.
    setSpotLightState(On);
    QThread::msleep(ulong(m_aliveHoldMs));
    setSpotLightState(PostGrind);
}

void SpotLightDriver::processMessageFrame(const MessageFrame& frame)
{
    nackFrame(frame, Payload::Nack::NotSupported);
}
