#pragma once

#include "EspDeviceDriver.h"

#include <QTimer>

// The light of the start/stop button (driver 7): brighter while grinding, pulsing in
// standby. Sends only; answers every frame with Nack 5.
class StartStopLightDriver : public EspDeviceDriver
{
    Q_OBJECT
    Q_PROPERTY(int startStopDutyCycle READ startStopDutyCycle WRITE setStartStopDutyCycle RESET
                   resetStartStopDutyCycle NOTIFY startStopDutyCycleChanged)

public:
    enum StartStopDutyCycle { StartStopDutyIdle = 100, StartStopDutyGrinding = 200 };
    Q_ENUM(StartStopDutyCycle)
    enum class StandbyFaderState { Idle = 0, FadeIn = 1, FadeOut = 2, Pause = 3 };
    Q_ENUM(StandbyFaderState)

    static constexpr int DefaultFadeMs = 1000;
    static constexpr int DefaultPauseMs = 3000;

    explicit StartStopLightDriver(ZyrProtocol::DriverId id, QObject* parent = nullptr);

    int startStopDutyCycle() const { return m_startStopDutyCycle; }
    bool isStandbyActive() const { return m_standbyActive; }
    StandbyFaderState standbyFaderState() const { return m_faderState; }

    void setStartStopDutyCycle(int duty);
    void resetStartStopDutyCycle();

    void setTimings(int fadeMs, int pauseMs);

    void processMessageFrame(const ZyrProtocol::MessageFrame& frame) override;

public slots:
    void startGrinding();
    void stopGrinding();
    void processStandbyChanged(bool bStandbyActive);
    void updateStartStopPwm();
    void processStandbyFaderTimeout();
    void processAlive(bool alive) override;

signals:
    void startStopDutyCycleChanged(int nPwmDuty);

private:
    int m_startStopDutyCycle = StartStopDutyIdle;
    bool m_standbyActive = false;
    StandbyFaderState m_faderState = StandbyFaderState::Idle;
    int m_fadeMs = DefaultFadeMs;
    int m_pauseMs = DefaultPauseMs;
    QTimer m_standbyFaderTimer;
};
