#pragma once

#include "PwmLightDriver.h"

#include <QTimer>

// The spot light over the portafilter (driver 5): fades in for a grind, stays on for
// a while after it, fades out in standby.
class SpotLightDriver : public PwmLightDriver
{
    Q_OBJECT
    Q_PROPERTY(int spotLightDutyCycle READ spotLightDutyCycle WRITE setSpotLightDutyCycle RESET resetSpotLightDutyCycle
                   NOTIFY spotLightDutyCycleChanged)

public:
    // FullOn and FullOff are requests only; the state held is always 0 to 3.
    enum SpotLightState { Idle = 0, On = 1, PostGrind = 2, Standby = 3, FullOn = 4, FullOff = 5 };
    Q_ENUM(SpotLightState)
    enum SpotLightDutyCycle { SpotLightDutyIdle = 0, SpotLightDutyGrinding = 200 };
    Q_ENUM(SpotLightDutyCycle)

    static constexpr int DefaultPostGrindMs = 3000;
    // Time between the link-up fade-in and the switch to post-grind.
    static constexpr int DefaultAliveHoldMs = 100;

    explicit SpotLightDriver(ZyrProtocol::DriverId id, QObject* parent = nullptr);

    SpotLightState spotLightState() const { return m_state; }
    bool showSpotLight() const { return m_showSpotLight; }
    bool isSpotLightPermanentEnabled() const { return m_spotLightPermanentEnabled; }
    int spotLightDutyCycle() const { return m_spotLightDutyCycle; }

    void setSpotLightState(SpotLightState requested);
    void setSpotLightDutyCycle(int duty);
    void resetSpotLightDutyCycle();
    void switchLight(bool on) override;

    void setTimings(int postGrindMs, int fadeMs, int pauseMs, int aliveHoldMs);

public slots:
    void startGrinding();
    void stopGrinding();
    void setSpotLightPermanentEnabled(bool enabled);
    void processShowSpotLightChanged(bool bShow);
    void processStandbyChanged(bool bStandbyActive);
    void processSpotLightPostGrindTimeout();
    void processAlive(bool alive) override;

private slots:
    void processAliveHoldTimeout();

signals:
    void spotLightDutyCycleChanged(int nPwmDuty);

protected:
    // The spot light stays dark in standby: the cycle runs, but nothing is sent.
    void processStandbyFaderStep(StandbyFaderState) override { }

private:
    void enterState(SpotLightState state);
    bool storeDutyCycle(int duty);

    SpotLightState m_state = Idle;
    bool m_showSpotLight = false;
    bool m_spotLightPermanentEnabled = false;
    int m_spotLightDutyCycle = SpotLightDutyGrinding;
    QTimer m_postGrindTimer;
    // The link-up greeting's switch to post-grind, without holding up the event loop.
    QTimer m_aliveHoldTimer;
};
