/*
 * Sends start, stop and test commands for the motor and mirrors the status frames that come back.
 * Start commands store their settings first, so the overloads without arguments repeat the last
 * ones. Running state, step counter and test status change through received status, not through
 * sending a command, and processAlive(false) withdraws valid and running. The overshoot is derived
 * from the counter and the requested steps once the motor stands.
 */
#include "EspDcHallMotorDriver.h"

#include "EspLog.h"

using namespace ZyrProtocol;

EspDcHallMotorDriver::EspDcHallMotorDriver(DriverId id, const QString& name, QObject* parent)
    : EspDeviceDriver(id, parent)
    , m_name(name)
{
    // Registers the enum under the name the signal uses, not that of the nested type behind the
    // alias, so that string-based queued connections can find it.
    qRegisterMetaType<MotorTestStatus>("EspDcHallMotorDriver::MotorTestStatus");
}

void EspDcHallMotorDriver::setSteps(int steps)
{
    if (Runel::storeChanged(m_steps, steps))
        emit stepsChanged(steps);
}

void EspDcHallMotorDriver::setPwmDuty10th(int pwmDuty10th)
{
    if (Runel::storeChanged(m_pwmDuty10th, pwmDuty10th))
        emit pwmDuty10thChanged(pwmDuty10th);
}

void EspDcHallMotorDriver::setPwmFrequency(int pwmFrequency)
{
    if (Runel::storeChanged(m_pwmFrequency, pwmFrequency))
        emit pwmFrequencyChanged(pwmFrequency);
}

void EspDcHallMotorDriver::setMotorTestStatus(MotorTestStatus status)
{
    if (Runel::storeChanged(m_motorTestStatus, status))
        emit motorTestStatusChanged(status);
}

void EspDcHallMotorDriver::setRunning(bool running)
{
    if (Runel::storeChanged(m_running, running))
        emit runningChanged(running);
}

void EspDcHallMotorDriver::setFaultPinActive(bool active)
{
    if (Runel::storeChanged(m_faultPinActive, active))
        emit faultPinActiveChanged(active);
}

void EspDcHallMotorDriver::setRunTimeMs(int runTimeMs)
{
    if (Runel::storeChanged(m_runTimeMs, runTimeMs))
        emit runTimeMsChanged(runTimeMs);
}

void EspDcHallMotorDriver::setValid(bool valid)
{
    if (Runel::storeChanged(m_valid, valid))
        emit validChanged(valid);
}

void EspDcHallMotorDriver::setStepCounter(uint stepCounter)
{
    if (Runel::storeChanged(m_stepCounter, stepCounter))
        emit stepCounterChanged(stepCounter);
}

void EspDcHallMotorDriver::setOvershootSteps(uint overshootSteps)
{
    if (Runel::storeChanged(m_overshootSteps, overshootSteps))
        emit overshootStepsChanged(overshootSteps);
}

void EspDcHallMotorDriver::startMotor(int nPwmDuty10th, int nPwmFrequency)
{
    qCInfo(lcEsp).nospace().noquote() << "startMotor " << m_name << " / PwmDuty10th " << nPwmDuty10th
                                      << " / PwmFrequency " << nPwmFrequency;
    setPwmDuty10th(nPwmDuty10th);
    setPwmFrequency(nPwmFrequency);

    // Negative arguments are not expected: the quint32 casts would turn -1 into 4294967295.
    auto payload = std::make_unique<Payload::DcHallStartMotor>();
    payload->pwmDuty10th().setValue(quint32(nPwmDuty10th));
    payload->pwmFrequency().setValue(quint32(nPwmFrequency));
    send(std::move(payload));
}

void EspDcHallMotorDriver::startMotor()
{
    startMotor(m_pwmDuty10th, m_pwmFrequency);
}

void EspDcHallMotorDriver::startMotorSteps(int nSteps, int nPwmDuty10th, int nPwmFrequency)
{
    qCInfo(lcEsp).nospace().noquote() << "startMotor " << m_name << " / Steps " << nSteps << " / PwmDuty10th "
                                      << nPwmDuty10th << " / PwmFrequency " << nPwmFrequency;
    // Also the reference for the overshoot in a later status, so it is stored before the command
    // goes out.
    setSteps(nSteps);
    setPwmDuty10th(nPwmDuty10th);
    setPwmFrequency(nPwmFrequency);

    auto payload = std::make_unique<Payload::DcHallStartMotorSteps>();
    payload->pwmDuty10th().setValue(quint32(nPwmDuty10th));
    payload->pwmFrequency().setValue(quint32(nPwmFrequency));
    payload->steps().setValue(quint32(nSteps));
    send(std::move(payload));
}

void EspDcHallMotorDriver::startMotorSteps()
{
    startMotorSteps(m_steps, m_pwmDuty10th, m_pwmFrequency);
}

void EspDcHallMotorDriver::stopMotor()
{
    qCInfo(lcEsp).nospace().noquote() << "stopMotor " << m_name;
    send(std::make_unique<Payload::DcHallStopMotor>());
}

void EspDcHallMotorDriver::testMotor()
{
    send(std::make_unique<Payload::DcHallTestMotor>());
}

void EspDcHallMotorDriver::processMessageFrame(const MessageFrame& frame)
{
    const auto* status = acceptPayload<Payload::DcHallStatus>(frame);
    if (!status)
        return;
    // These setters run before the overshoot step below, which reads m_running and m_stepCounter
    // as this frame set them.
    setValid(status->valid().value());
    setFaultPinActive(status->faultPinActive().value());
    setRunning(status->motorRunning().value());
    setMotorTestStatus(status->motorTestStatus().value());
    setRunTimeMs(int(quint32(status->motorRunTime().value())));
    setStepCounter(status->stepCounter().value());

    // An invalid status leaves the last overshoot standing.
    if (status->valid().value()) {
        if (m_running) {
            // While the motor runs, the figure of the run before is cleared.
            setOvershootSteps(0);
        } else {
            // Steps counted past the requested number after a step-limited run.
            const qint32 overshoot = qint32(m_stepCounter - quint32(m_steps));
            // With 1000 steps requested, a counter of 1012 gives 12; 990 wraps in the unsigned
            // subtraction but reads as -10 in qint32, which is stored as 0.
            setOvershootSteps(overshoot > 0 ? uint(overshoot) : 0);
        }
    }
    // Goes out for each accepted status, changed or not, once all values are in place.
    emit statusChanged();
    ackFrame(frame);
}

void EspDcHallMotorDriver::processAlive(bool alive)
{
    if (alive)
        return;
    // Counter, run time, fault pin and test status keep their last reported values.
    setValid(false);
    setRunning(false);
}
