/*
 * Sends motor commands to the board and mirrors the status it reports back. The setters only store
 * a value and signal a change; the start methods store their arguments through them before
 * building a payload, so the overloads without arguments can reuse the last values. Running, valid
 * and fault pin state are not touched by the commands: they follow the status frames, and a lost
 * link clears the first two.
 */
#include "EspStepperMotorDriver.h"

#include "EspLog.h"

using namespace ZyrProtocol;

EspStepperMotorDriver::EspStepperMotorDriver(DriverId id, const QString& name, QObject* parent)
    : EspDeviceDriver(id, parent)
    , m_name(name)
{
}

void EspStepperMotorDriver::setDirection(bool direction)
{
    // A value equal to the stored one raises no signal. Nothing is sent here: a stored direction
    // takes effect when a later start command carries it.
    if (Runel::storeChanged(m_direction, direction))
        emit directionChanged(direction);
}

void EspStepperMotorDriver::setSteps(int steps)
{
    if (Runel::storeChanged(m_steps, steps))
        emit stepsChanged(steps);
}

void EspStepperMotorDriver::setStartFrequency(int frequency)
{
    if (Runel::storeChanged(m_startFrequency, frequency))
        emit startFrequencyChanged(frequency);
}

void EspStepperMotorDriver::setRunFrequency(int frequency)
{
    if (Runel::storeChanged(m_runFrequency, frequency))
        emit runFrequencyChanged(frequency);
}

void EspStepperMotorDriver::setRampFreqPerStep(int rampFreqPerStep)
{
    if (Runel::storeChanged(m_rampFreqPerStep, rampFreqPerStep))
        emit rampFreqPerStepChanged(rampFreqPerStep);
}

void EspStepperMotorDriver::setRunning(bool running)
{
    if (Runel::storeChanged(m_running, running))
        emit runningChanged(running);
}

void EspStepperMotorDriver::setValid(bool valid)
{
    if (Runel::storeChanged(m_valid, valid))
        emit validChanged(valid);
}

void EspStepperMotorDriver::setFaultPinActive(bool active)
{
    if (Runel::storeChanged(m_faultPinActive, active))
        emit faultPinActiveChanged(active);
}

void EspStepperMotorDriver::startMotor(bool bDirection, int nStartFrequency, int nRunFrequency, int nRampFreqPerStep)
{
    qCInfo(lcEsp).nospace().noquote() << "startMotor " << m_name << " / Dir " << bDirection << " / StartFreq"
                                      << nStartFrequency << " / RunFreq" << nRunFrequency << " / RampFreqPerStep"
                                      << nRampFreqPerStep;
    // Storing comes before sending, so listeners to the change signals run before the command goes
    // out, and startMotor() without arguments can repeat this motion later.
    setDirection(bDirection);
    setStartFrequency(nStartFrequency);
    setRunFrequency(nRunFrequency);
    setRampFreqPerStep(nRampFreqPerStep);

    auto payload = std::make_unique<Payload::StepperMotorStart>();
    payload->direction().setValue(bDirection);
    // The numbers travel as unsigned 32-bit values, so callers must pass zero or more: -1 would go
    // out as 4294967295.
    payload->startFrequency().setValue(quint32(nStartFrequency));
    payload->runFrequency().setValue(quint32(nRunFrequency));
    payload->rampFreqPerStep().setValue(quint32(nRampFreqPerStep));
    send(std::move(payload));
}

void EspStepperMotorDriver::startMotor()
{
    // On a new object this sends direction false, start frequency 500, run frequency 1000 and ramp
    // 5, unless the setters have stored something else.
    startMotor(m_direction, m_startFrequency, m_runFrequency, m_rampFreqPerStep);
}

void EspStepperMotorDriver::startMotorSteps(bool bDirection, int nSteps, int nStartFrequency, int nRunFrequency,
                                            int nRampFreqPerStep)
{
    qCInfo(lcEsp).nospace().noquote() << "startMotorSteps " << m_name << " / Dir " << bDirection << " / Steps "
                                      << nSteps << " / StartFreq" << nStartFrequency << " / RunFreq" << nRunFrequency
                                      << " / RampFreqPerStep" << nRampFreqPerStep;
    setDirection(bDirection);
    // The step count is stored only on this path and by its setter; a plain startMotor() leaves it
    // alone for the next startMotorSteps().
    setSteps(nSteps);
    setStartFrequency(nStartFrequency);
    setRunFrequency(nRunFrequency);
    setRampFreqPerStep(nRampFreqPerStep);

    auto payload = std::make_unique<Payload::StepperMotorStartSteps>();
    payload->direction().setValue(bDirection);
    payload->steps().setValue(quint32(nSteps));
    payload->startFrequency().setValue(quint32(nStartFrequency));
    payload->runFrequency().setValue(quint32(nRunFrequency));
    payload->rampFreqPerStep().setValue(quint32(nRampFreqPerStep));
    send(std::move(payload));
}

void EspStepperMotorDriver::startMotorSteps()
{
    startMotorSteps(m_direction, m_steps, m_startFrequency, m_runFrequency, m_rampFreqPerStep);
}

void EspStepperMotorDriver::stopMotor()
{
    qCInfo(lcEsp).nospace().noquote() << "stopMotor " << m_name;
    send(std::make_unique<Payload::StepperMotorStop>());
}

void EspStepperMotorDriver::changeRunFrequency(int frequency)
{
    // The comparison is with the stored value, not with what the board reports: on a new object a
    // call with 1000 sends nothing, while 1200 is stored and sent.
    if (frequency == m_runFrequency)
        return;
    setRunFrequency(frequency);
    auto payload = std::make_unique<Payload::StepperMotorChangeRunFrequency>();
    payload->runFrequency().setValue(quint32(frequency));
    send(std::move(payload));
}

void EspStepperMotorDriver::processMessageFrame(const MessageFrame& frame)
{
    const auto* status = acceptPayload<Payload::StepperMotorStatus>(frame);
    // Without a status payload the stored state stays as it was, and this method sends no
    // acknowledgement.
    if (!status)
        return;
    setValid(status->valid().value());
    setFaultPinActive(status->faultPinActive().value());
    setRunning(status->motorRunning().value());
    // Emitted after the three setters, so a listener finds the whole status updated. A listener to
    // validChanged, in contrast, still reads the previous fault pin and running values.
    emit statusChanged();
    ackFrame(frame);
}

void EspStepperMotorDriver::processAlive(bool alive)
{
    // A restored link proves nothing about the motor, so valid and running wait for the next
    // status frame.
    if (alive)
        return;
    // The fault pin keeps its last reported value, which is why readers should look at isValid()
    // as well.
    setValid(false);
    setRunning(false);
}
