#pragma once

#include "EspDeviceDriver.h"

#include <QTimer>

// What the two PWM lights of the driver board share: they only send, answer every frame
// with Nack NotSupported, and run the same standby pulse cycle (FadeIn, FadeOut, Pause,
// then FadeIn again).
class PwmLightDriver : public EspDeviceDriver
{
    Q_OBJECT

public:
    enum class StandbyFaderState { Idle = 0, FadeIn = 1, FadeOut = 2, Pause = 3 };
    Q_ENUM(StandbyFaderState)

    static constexpr int DefaultFadeMs = 1000;
    static constexpr int DefaultPauseMs = 3000;

    bool isStandbyActive() const { return m_standbyActive; }
    StandbyFaderState standbyFaderState() const { return m_faderState; }

    void processMessageFrame(const ZyrProtocol::MessageFrame& frame) override;

public slots:
    void processStandbyFaderTimeout();

protected:
    explicit PwmLightDriver(ZyrProtocol::DriverId id, QObject* parent = nullptr);

    void setFaderTimings(int fadeMs, int pauseMs);
    // Stores the standby state and starts or stops the cycle; false when it was unchanged.
    bool changeStandby(bool active);
    void sendSetDuty(int duty);
    // The time of this step of the cycle ran out (Idle: the time-out came outside the cycle).
    virtual void processStandbyFaderStep(StandbyFaderState step) = 0;

private:
    bool m_standbyActive = false;
    StandbyFaderState m_faderState = StandbyFaderState::Idle;
    int m_fadeMs = DefaultFadeMs;
    int m_pauseMs = DefaultPauseMs;
    QTimer m_standbyFaderTimer;
};
