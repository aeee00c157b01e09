#include "StartStopLightDriver.h"

using namespace ZyrProtocol;

StartStopLightDriver::StartStopLightDriver(DriverId id, QObject* parent)
    : PwmLightDriver(id, parent)
{
}

void StartStopLightDriver::setTimings(int fadeMs, int pauseMs)
{
    setFaderTimings(fadeMs, pauseMs);
}

void StartStopLightDriver::updateStartStopPwm()
{
    if (!isStandbyActive())
        sendSetDuty(m_startStopDutyCycle);
}

void StartStopLightDriver::setStartStopDutyCycle(int duty)
{
    if (!Runel::storeChanged(m_startStopDutyCycle, duty))
        return;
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
    if (changeStandby(bStandbyActive))
        updateStartStopPwm();
}

void StartStopLightDriver::processStandbyFaderStep(StandbyFaderState step)
{
    if (step == StandbyFaderState::FadeIn)
        send(std::make_unique<Payload::PwmFadeIn>());
    else if (step == StandbyFaderState::FadeOut)
        send(std::make_unique<Payload::PwmFadeOut>());
    updateStartStopPwm();
}

void StartStopLightDriver::processAlive(bool alive)
{
    if (alive)
        updateStartStopPwm();
}
