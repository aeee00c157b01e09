/*
 * Offers the motor's commands and its last known state to C++ and QML. The settings (steps, duty,
 * frequency) can be written from outside and reach the board with the next start command, while
 * the reported values have private setters driven by processMessageFrame() and processAlive(). A
 * caller that issues a command therefore watches the signals for the outcome instead of reading
 * the state right after the call.
 */
#pragma once

#include "EspDeviceDriver.h"

#include <QString>

// The DC motor with hall step counter of the PDU (driver 2): start, stop and test
// commands out, the reported status in.
class EspDcHallMotorDriver : public EspDeviceDriver
{
    Q_OBJECT
    Q_PROPERTY(int motorTestStatus READ motorTestStatusQml NOTIFY motorTestStatusChanged)
    Q_PROPERTY(bool motorTestPassed READ isMotorTestPassed NOTIFY motorTestStatusChanged)
    Q_PROPERTY(bool running READ isRunning NOTIFY runningChanged)
    Q_PROPERTY(int runTime READ runTimeMs NOTIFY runTimeMsChanged)
    Q_PROPERTY(bool valid READ isValid NOTIFY validChanged)
    Q_PROPERTY(uint stepCounter READ stepCounter NOTIFY stepCounterChanged)
    Q_PROPERTY(uint overshootSteps READ overshootSteps NOTIFY overshootStepsChanged)
    Q_PROPERTY(int steps READ steps WRITE setSteps NOTIFY stepsChanged)
    Q_PROPERTY(int pwmDuty10th READ pwmDuty10th WRITE setPwmDuty10th NOTIFY pwmDuty10thChanged)
    Q_PROPERTY(int pwmFrequency READ pwmFrequency WRITE setPwmFrequency NOTIFY pwmFrequencyChanged)

public:
    using MotorTestStatus = ZyrProtocol::Payload::DcHallStatus::MotorTestStatus;

    EspDcHallMotorDriver(ZyrProtocol::DriverId id, const QString& name, QObject* parent = nullptr);

    QString name() const { return m_name; }
    MotorTestStatus motorTestStatus() const { return m_motorTestStatus; }
    // Plain int for the property, so QML gets the enum's number.
    int motorTestStatusQml() const { return int(m_motorTestStatus); }
    bool isRunning() const { return m_running; }
    bool isFaultPinActive() const { return m_faultPinActive; }
    int runTimeMs() const { return m_runTimeMs; }
    bool isValid() const { return m_valid; }
    uint stepCounter() const { return m_stepCounter; }
    uint overshootSteps() const { return m_overshootSteps; }
    int steps() const { return m_steps; }
    int pwmDuty10th() const { return m_pwmDuty10th; }
    int pwmFrequency() const { return m_pwmFrequency; }
    // The board variants in use carry no PDU; grinding asks this and gets false.
    bool isMotorTestPassed() const { return false; }
    // Constant, like isMotorTestPassed(): no status frame changes it, so a reported test result
    // shows in motorTestStatus() instead.
    bool isPduPresent() const { return false; }

    // Sends nothing; the value serves the next startMotorSteps() without arguments and the
    // overshoot calculation at the next valid status with the motor stopped.
    void setSteps(int steps);
    void setPwmDuty10th(int pwmDuty10th);
    void setPwmFrequency(int pwmFrequency);

    Q_INVOKABLE void startMotor(int nPwmDuty10th, int nPwmFrequency);
    Q_INVOKABLE void startMotor();
    Q_INVOKABLE void startMotorSteps(int nSteps, int nPwmDuty10th, int nPwmFrequency);
    Q_INVOKABLE void startMotorSteps();

    void processMessageFrame(const ZyrProtocol::MessageFrame& frame) override;

public slots:
    void stopMotor();
    void testMotor();
    void processAlive(bool alive) override;

signals:
    void motorTestStatusChanged(EspDcHallMotorDriver::MotorTestStatus u8MotorTestStatus);
    void runningChanged(bool bRunning);
    void faultPinActiveChanged(bool bActive);
    void runTimeMsChanged(int nRunTimeMs);
    void validChanged(bool bValid);
    void stepCounterChanged(uint u32StepCounter);
    void overshootStepsChanged(uint u32OvershootSteps);
    void stepsChanged(int nSteps);
    void pwmDuty10thChanged(int nPwmDuty10th);
    void pwmFrequencyChanged(int nPwmFrequency);
    // Follows the individual change signals, so a slot that needs several values together can read
    // them here as one frame left them.
    void statusChanged();

private:
    void setMotorTestStatus(MotorTestStatus status);
    void setRunning(bool running);
    void setFaultPinActive(bool active);
    void setRunTimeMs(int runTimeMs);
    void setValid(bool valid);
    void setStepCounter(uint stepCounter);
    void setOvershootSteps(uint overshootSteps);

    QString m_name;
    MotorTestStatus m_motorTestStatus = ZyrProtocol::Payload::DcHallStatus::Idle;
    // Reported state: stays false after a start command until a status says otherwise.
    bool m_running = false;
    bool m_faultPinActive = false;
    int m_runTimeMs = 0;
    bool m_valid = false;
    uint m_stepCounter = 0;
    uint m_overshootSteps = 0;
    // Start values for the commands without arguments, which send 1000 steps, 500 and 5000 until a
    // setter or a start call replaces them.
    int m_steps = 1000;
    int m_pwmDuty10th = 500;
    int m_pwmFrequency = 5000;
};

// Stands outside the class because the macro specialises a template at global scope; it lets the
// enum travel in a QVariant.
Q_DECLARE_METATYPE(EspDcHallMotorDriver::MotorTestStatus)
