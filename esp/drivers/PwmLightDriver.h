#pragma once

#include "EspDeviceDriver.h"

#include <QTimer>

// What the two PWM lights of the driver board share: they only send, answer every frame
// with Nack NotSupported, and run the same standby pulse cycle (FadeIn, FadeOut, Pause,
// then FadeIn again). Each knows whether the board has been told to light it: the duty
// properties are what the screens asked for, which the board may never have been sent.
class PwmLightDriver : public EspDeviceDriver
{
    Q_OBJECT
    Q_PROPERTY(bool lightOn READ isLightOn NOTIFY lightOnChanged)

public:
    enum class StandbyFaderState { Idle = 0, FadeIn = 1, FadeOut = 2, Pause = 3 };
    Q_ENUM(StandbyFaderState)

    static constexpr int DefaultFadeMs = 1000;
    static constexpr int DefaultPauseMs = 3000;

    bool isStandbyActive() const { return m_standbyActive; }
    StandbyFaderState standbyFaderState() const { return m_faderState; }
    // The last command the board took lit the light (a duty above 0 or a fade-in).
    bool isLightOn() const { return m_lightOn; }

    // A test of the light: its duty on or off, sent also when the duty is already that
    // value, so that the light follows the first press whatever it was told before.
    Q_INVOKABLE virtual void switchLight(bool on) = 0;

    void processMessageFrame(const ZyrProtocol::MessageFrame& frame) override;

public slots:
    void processStandbyFaderTimeout();

signals:
    void lightOnChanged(bool on);

protected:
    explicit PwmLightDriver(ZyrProtocol::DriverId id, QObject* parent = nullptr);

    void setFaderTimings(int fadeMs, int pauseMs);
    // Stores the standby state and starts or stops the cycle; false when it was unchanged.
    bool changeStandby(bool active);
    void sendSetDuty(int duty);
    void sendFadeIn();
    void sendFadeOut();
    // The time of this step of the cycle ran out (Idle: the time-out came outside the cycle).
    virtual void processStandbyFaderStep(StandbyFaderState step) = 0;

private:
    void commandSent(bool sent, bool lit);

    bool m_lightOn = false;
    bool m_standbyActive = false;
    StandbyFaderState m_faderState = StandbyFaderState::Idle;
    int m_fadeMs = DefaultFadeMs;
    int m_pauseMs = DefaultPauseMs;
    QTimer m_standbyFaderTimer;
};
