/*
 * Declares a driver with two kinds of state. The motion parameters can be written from outside and
 * are kept for later starts; the board's state has private setters and changes only through a
 * status frame or a lost link. Signals report changes in both, so a user interface can bind to the
 * properties without polling.
 */
#pragma once

#include "EspDeviceDriver.h"

#include <QString>

// The AGSA stepper motor on the driver board (driver 3): start and stop commands out,
// the status the board reports in. Commands are fire and forget; motion shows only in
// the next status frame.
class EspStepperMotorDriver : public EspDeviceDriver
{
    Q_OBJECT
    Q_PROPERTY(bool running READ isRunning NOTIFY runningChanged)
    Q_PROPERTY(bool valid READ isValid NOTIFY validChanged)
    Q_PROPERTY(bool direction READ direction WRITE setDirection NOTIFY directionChanged)
    Q_PROPERTY(int steps READ steps WRITE setSteps NOTIFY stepsChanged)
    Q_PROPERTY(int startFrequency READ startFrequency WRITE setStartFrequency NOTIFY startFrequencyChanged)
    Q_PROPERTY(int runFrequency READ runFrequency WRITE setRunFrequency NOTIFY runFrequencyChanged)
    Q_PROPERTY(int rampFreqPerStep READ rampFreqPerStep WRITE setRampFreqPerStep NOTIFY rampFreqPerStepChanged)

public:
    EspStepperMotorDriver(ZyrProtocol::DriverId id, const QString& name, QObject* parent = nullptr);

    QString name() const { return m_name; }
    bool isRunning() const { return m_running; }
    bool isValid() const { return m_valid; }
    bool isFaultPinActive() const { return m_faultPinActive; }
    bool direction() const { return m_direction; }
    int steps() const { return m_steps; }
    int startFrequency() const { return m_startFrequency; }
    int runFrequency() const { return m_runFrequency; }
    int rampFreqPerStep() const { return m_rampFreqPerStep; }

    // These setters change the stored parameters only; a running motor is not told about them.
    void setDirection(bool direction);
    void setSteps(int steps);
    void setStartFrequency(int frequency);
    void setRunFrequency(int frequency);
    void setRampFreqPerStep(int rampFreqPerStep);

    Q_INVOKABLE void startMotor(bool bDirection, int nStartFrequency, int nRunFrequency, int nRampFreqPerStep);
    // Repeats the motion with the stored direction, frequencies and ramp.
    Q_INVOKABLE void startMotor();
    Q_INVOKABLE void startMotorSteps(bool bDirection, int nSteps, int nStartFrequency, int nRunFrequency,
                                     int nRampFreqPerStep);
    Q_INVOKABLE void startMotorSteps();
    // Sends the stop command but leaves isRunning() as it is until the board reports the motor
    // stopped or the link is lost.
    Q_INVOKABLE void stopMotor();
    // Sends only when the frequency differs from the stored one.
    void changeRunFrequency(int frequency);

    void processMessageFrame(const ZyrProtocol::MessageFrame& frame) override;

public slots:
    // Acts only on false: it clears valid and running, since neither can be known without the
    // link.
    void processAlive(bool alive) override;

signals:
    void runningChanged(bool bIsRunning);
    void validChanged(bool bValid);
    void faultPinActiveChanged(bool bIsActive);
    void directionChanged(bool bDirection);
    void stepsChanged(int nSteps);
    void startFrequencyChanged(int nFrequency);
    void runFrequencyChanged(int nFrequency);
    void rampFreqPerStepChanged(int nRampFreqPerStep);
    // Comes with every accepted status frame, even when no value changed; a lost link does not
    // raise it.
    void statusChanged();

private:
    // Private, so that no caller can claim a motor state the board has not reported.
    void setRunning(bool running);
    void setValid(bool valid);
    void setFaultPinActive(bool active);

    QString m_name;
    bool m_running = false;
    // False until the first status frame says otherwise, and again after a lost link.
    bool m_valid = false;
    bool m_faultPinActive = false;
    bool m_direction = false;
    // The four numbers below are what a start without arguments sends until a setter or a start
    // with arguments replaces them.
    int m_steps = 1000;
    int m_startFrequency = 500;
    int m_runFrequency = 1000;
    int m_rampFreqPerStep = 5;
};
