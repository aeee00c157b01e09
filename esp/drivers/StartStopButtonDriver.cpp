/*
 * Turns status frames of one input into a three-valued button state. Frames, setters and link loss
 * change m_valid and m_pressed; buttonState() derives the state from both, and setButtonState()
 * emits when it differs from the last one.
 */
#include "StartStopButtonDriver.h"

using namespace ZyrProtocol;

StartStopButtonDriver::StartStopButtonDriver(DriverId id, QObject* parent)
    : EspDeviceDriver(id, parent)
{
    qRegisterMetaType<ButtonState>("StartStopButtonDriver::ButtonState");
}

StartStopButtonDriver::ButtonState StartStopButtonDriver::buttonState() const
{
    if (!m_valid)
        return Invalid;
    return m_pressed ? Pressed : Released;
}

void StartStopButtonDriver::setButtonState(ButtonState state)
{
    if (Runel::storeChanged(m_buttonState, state))
        emit buttonStateChanged(state);
}

void StartStopButtonDriver::setValid(bool valid)
{
    if (Runel::storeChanged(m_valid, valid))
        setButtonState(buttonState());
}

void StartStopButtonDriver::setPressed(bool pressed)
{
    if (Runel::storeChanged(m_pressed, pressed))
        setButtonState(buttonState());
}

void StartStopButtonDriver::processMessageFrame(const MessageFrame& frame)
{
    const auto* status = acceptPayload<Payload::DiscreteStatus>(frame);
    if (!status)
        return;
    // Both flags are written before the one update. Calling setValid() and then setPressed() could
    // report Released on the way from Invalid to Pressed.
    m_valid = status->valid().value();
    m_pressed = !status->discreteHigh().value();
    setButtonState(buttonState());
    ackFrame(frame);
}

void StartStopButtonDriver::processAlive(bool alive)
{
    // Link-up changes nothing here: the state stays Invalid until a valid status arrives.
    if (!alive)
        setValid(false);
}
