/*
 * Declares a PWM light whose duty is a Qt property that slots switch between an idle and a
 * grinding level. Setters, slots and the standby and link handlers share m_startStopDutyCycle,
 * which stays the wanted value even while standby holds back its sending.
 */
#pragma once

#include "PwmLightDriver.h"

// The light of the start/stop button (driver 7): brighter while grinding, pulsing in
// standby.
class StartStopLightDriver : public PwmLightDriver
{
    Q_OBJECT
    Q_PROPERTY(int startStopDutyCycle READ startStopDutyCycle WRITE setStartStopDutyCycle RESET resetStartStopDutyCycle
                   NOTIFY startStopDutyCycleChanged)

public:
    enum StartStopDutyCycle { StartStopDutyIdle = 100, StartStopDutyGrinding = 200 };
    Q_ENUM(StartStopDutyCycle)

    explicit StartStopLightDriver(ZyrProtocol::DriverId id, QObject* parent = nullptr);

    int startStopDutyCycle() const { return m_startStopDutyCycle; }

    void setStartStopDutyCycle(int duty);
    void resetStartStopDutyCycle();
    void switchLight(bool on) override;

    void setTimings(int fadeMs, int pauseMs);

public slots:
    void startGrinding();
    void stopGrinding();
    void processStandbyChanged(bool bStandbyActive);
    void updateStartStopPwm();
    void processAlive(bool alive) override;

signals:
    void startStopDutyCycleChanged(int nPwmDuty);

protected:
    void processStandbyFaderStep(StandbyFaderState step) override;

private:
    // Returns true, after emitting the signal, if duty differed; sending is left to the caller.
    bool storeDutyCycle(int duty);

    int m_startStopDutyCycle = StartStopDutyIdle;
};
