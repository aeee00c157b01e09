/*
 * Keeps the wanted duty of the light and sends it unless standby is active. The grinding slots,
 * the property setter and switchLight() store it through storeDutyCycle(), and
 * updateStartStopPwm() sends it. A duty set during standby is only stored; the update at the end
 * of standby or a later link-up brings it out.
 */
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

bool StartStopLightDriver::storeDutyCycle(int duty)
{
    if (!Runel::storeChanged(m_startStopDutyCycle, duty))
        return false;
    emit startStopDutyCycleChanged(duty);
    return true;
}

void StartStopLightDriver::setStartStopDutyCycle(int duty)
{
    if (storeDutyCycle(duty))
        updateStartStopPwm();
}

void StartStopLightDriver::switchLight(bool on)
{
    // Sends even if the duty is unchanged, unlike setStartStopDutyCycle(), which skips a repeat.
    storeDutyCycle(on ? StartStopDutyIdle : 0);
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
        sendFadeIn();
    else if (step == StandbyFaderState::FadeOut)
        sendFadeOut();
    // Sends nothing while standby is active, so the stored duty does not override the fade.
    updateStartStopPwm();
}

void StartStopLightDriver::processAlive(bool alive)
{
    if (alive)
        updateStartStopPwm();
}
