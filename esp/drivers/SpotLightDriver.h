#pragma once

#include "EspDeviceDriver.h"

#include <QTimer>

// The spot light over the portafilter (driver 5): fades in for a grind, stays on for
// a while after it, fades out in standby. Sends only; answers every frame with Nack 5.
class SpotLightDriver : public EspDeviceDriver
{
    Q_OBJECT
    Q_PROPERTY(int spotLightDutyCycle READ spotLightDutyCycle WRITE setSpotLightDutyCycle RESET
                   resetSpotLightDutyCycle NOTIFY spotLightDutyCycleChanged)

public:
    // FullOn and FullOff are requests only; the state held is always 0 to 3.
    enum SpotLightState { Idle = 0, On = 1, PostGrind = 2, Standby = 3, FullOn = 4, FullOff = 5 };
    Q_ENUM(SpotLightState)
    enum class StandbyFaderState { Idle = 0, FadeIn = 1, FadeOut = 2, Pause = 3 };
    Q_ENUM(StandbyFaderState)
    enum SpotLightDutyCycle { SpotLightDutyIdle = 0, SpotLightDutyGrinding = 200 };
    Q_ENUM(SpotLightDutyCycle)

    static constexpr int DefaultPostGrindMs = 3000;
    static constexpr int DefaultFadeMs = 1000;
    static constexpr int DefaultPauseMs = 3000;
    // Time between the link-up fade-in and the switch to post-grind.
    static constexpr int DefaultAliveHoldMs = 100;

    explicit SpotLightDriver(ZyrProtocol::DriverId id, QObject* parent = nullptr);

    SpotLightState spotLightState() const { return m_state; }
    StandbyFaderState standbyFaderState() const { return m_faderState; }
    bool isStandbyActive() const { return m_standbyActive; }
    bool showSpotLight() const { return m_showSpotLight; }
    bool isSpotLightPermanentEnabled() const { return m_spotLightPermanentEnabled; }
    int spotLightDutyCycle() const { return m_spotLightDutyCycle; }

    void setSpotLightState(SpotLightState requested);
    void setSpotLightDutyCycle(int duty);
    void resetSpotLightDutyCycle();

    void setTimings(int postGrindMs, int fadeMs, int pauseMs, int aliveHoldMs);

    void processMessageFrame(const ZyrProtocol::MessageFrame& frame) override;

public slots:
    void startGrinding();
    void stopGrinding();
    void setSpotLightPermanentEnabled(bool enabled);
    void processShowSpotLightChanged(bool bShow);
    void processStandbyChanged(bool bStandbyActive);
    void processStandbyFaderTimeout();
    void processSpotLightPostGrindTimeout();
    void processAlive(bool alive) override;

signals:
    void spotLightDutyCycleChanged(int nPwmDuty);

private:
    void sendSetDuty(int duty);

    SpotLightState m_state = Idle;
    StandbyFaderState m_faderState = StandbyFaderState::Idle;
    bool m_standbyActive = false;
    bool m_showSpotLight = false;
    bool m_spotLightPermanentEnabled = false;
    int m_spotLightDutyCycle = SpotLightDutyGrinding;
    int m_fadeMs = DefaultFadeMs;
    int m_pauseMs = DefaultPauseMs;
    int m_aliveHoldMs = DefaultAliveHoldMs;
    QTimer m_standbyFaderTimer;
    QTimer m_postGrindTimer;
};
