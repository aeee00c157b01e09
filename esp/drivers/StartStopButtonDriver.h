#pragma once

#include "EspDeviceDriver.h"

// The start/stop button input (driver 6). The input is active low: a low level means
// pressed. While the link is down the button is Invalid.
class StartStopButtonDriver : public EspDeviceDriver
{
    Q_OBJECT

public:
    enum ButtonState { Invalid = 0, Released = 1, Pressed = 2 };
    Q_ENUM(ButtonState)

    explicit StartStopButtonDriver(ZyrProtocol::DriverId id, QObject* parent = nullptr);

    ButtonState buttonState() const;
    bool isValid() const { return m_valid; }
    bool isPressed() const { return m_pressed; }

    void setButtonState(ButtonState state);
    void setValid(bool valid);
    void setPressed(bool pressed);

    void processMessageFrame(const ZyrProtocol::MessageFrame& frame) override;

public slots:
    void processAlive(bool alive) override;

signals:
    void buttonStateChanged(StartStopButtonDriver::ButtonState nButtonState);

private:
    ButtonState m_buttonState = Invalid;
    bool m_valid = false;
    bool m_pressed = false;
};
