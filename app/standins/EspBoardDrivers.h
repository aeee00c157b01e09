/*
 * Provides the board device objects that EspDriver creates and hands out. Their setters and slots
 * only store values or count calls, and getters return either that state or a fixed "not there"
 * answer such as false, 0 or an empty string. The properties and signals give QML and connect()
 * something to bind to. No object here refers to another, so they can be used in any order.
 */
#pragma once

#include "ZyrGlobals.h"

#include <QObject>
#include <QString>

// Stand-ins until the real ESP board device drivers land: they send nothing and keep what
// the app frame hands them, so tests can look.

class EspDcHallMotorDriver : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool running READ isRunning NOTIFY runningChanged)

public:
    using QObject::QObject;
    // Fixed at false, as is isRunning(), so testMotor() changes the call counter but not the
    // running state.
    bool isPduPresent() const { return false; }
    bool isRunning() const { return false; }
    int steps() const { return m_steps; }
    // The motor setters store the number as given, with no range check and no signal.
    void setSteps(int steps) { m_steps = steps; }
    int pwmDuty10th() const { return m_duty10th; }
    void setPwmDuty10th(int duty10th) { m_duty10th = duty10th; }
    int pwmFrequency() const { return m_frequency; }
    void setPwmFrequency(int frequency) { m_frequency = frequency; }
    int testMotorCalls() const { return m_testMotorCalls; }

public slots:
    void testMotor() { ++m_testMotorCalls; }
    void stopMotor() {}

signals:
    void faultPinActiveChanged(bool bActive);
    void runningChanged(bool bRunning);

private:
    int m_steps = 4000;
    int m_duty10th = 1000;
    int m_frequency = 8000;
    int m_testMotorCalls = 0;
};

// Holds no state: both properties read false for the whole life of the object.
class EspStepperMotorDriver : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool running READ isRunning NOTIFY runningChanged)
    Q_PROPERTY(bool valid READ isValid NOTIFY validChanged)

public:
    using QObject::QObject;
    bool isRunning() const { return false; }
    bool isValid() const { return false; }

signals:
    void runningChanged(bool bRunning);
    void validChanged(bool bValid);
    void faultPinActiveChanged(bool bActive);
};

// Reports an invalid chip with empty strings, so code that reads the ids has to cope with empty
// text.
class At24c16Driver : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;
    bool isValid() const { return false; }
    QString productId() const { return QString(); }
    QString serialNumber() const { return QString(); }

signals:
    void productIdChanged();
    void serialNumberChanged();
    void validChanged();
};

// Keeps the duty cycle, three flags and a count of grinding slots. Only the duty cycle has a
// change signal; the flags have to be read through their getters.
class SpotLightDriver : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int spotLightDutyCycle READ spotLightDutyCycle WRITE setSpotLightDutyCycle NOTIFY spotLightDutyCycleChanged)

public:
    enum SpotLightState { Idle = 0, On = 1, PostGrind = 2, Standby = 3, FullOn = 4, FullOff = 5 };
    Q_ENUM(SpotLightState)
    enum SpotLightDuty { SpotLightDutyGrinding = 200 };
    Q_ENUM(SpotLightDuty)

    using QObject::QObject;
    int spotLightDutyCycle() const { return m_duty; }
    void setSpotLightDutyCycle(int duty)
    {
        // Without this check a two-way QML binding could bounce the same value back and forth
        // through the signal.
        if (duty == m_duty)
            return;
        m_duty = duty;
        // The new duty is already stored here, so a slot reads the same number from the getter as
        // it gets in the argument.
        emit spotLightDutyCycleChanged(duty);
    }
    bool standby() const { return m_standby; }
    bool showSpotLight() const { return m_showSpotLight; }
    bool spotLightPermanentEnabled() const { return m_permanent; }
    int grindingCalls() const { return m_grindingCalls; }

public slots:
    // The flag is only stored; the duty cycle does not follow it.
    void processStandbyChanged(bool bStandby) { m_standby = bStandby; }
    void processShowSpotLightChanged(bool bShow) { m_showSpotLight = bShow; }
    void setSpotLightPermanentEnabled(bool bEnabled) { m_permanent = bEnabled; }
    // Start and stop share one counter, so a full grind of one start and one stop adds 2 to
    // grindingCalls().
    void startGrinding() { ++m_grindingCalls; }
    void stopGrinding() { ++m_grindingCalls; }

signals:
    void spotLightDutyCycleChanged(int nDutyCycle);

private:
    int m_duty = 0;
    bool m_standby = false;
    bool m_showSpotLight = false;
    bool m_permanent = false;
    int m_grindingCalls = 0;
};

// Follows the same pattern as SpotLightDriver for its duty cycle, but its grinding slots leave no
// trace.
class StartStopLightDriver : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int startStopDutyCycle READ startStopDutyCycle WRITE setStartStopDutyCycle NOTIFY startStopDutyCycleChanged)

public:
    enum StartStopDuty { StartStopDutyIdle = 100 };
    Q_ENUM(StartStopDuty)

    using QObject::QObject;
    int startStopDutyCycle() const { return m_duty; }
    void setStartStopDutyCycle(int duty)
    {
        // A new object already holds StartStopDutyIdle, so setting 100 first emits nothing.
        if (duty == m_duty)
            return;
        m_duty = duty;
        emit startStopDutyCycleChanged(duty);
    }
    bool standby() const { return m_standby; }

public slots:
    void processStandbyChanged(bool bStandby) { m_standby = bStandby; }
    void startGrinding() {}
    void stopGrinding() {}

signals:
    void startStopDutyCycleChanged(int nDutyCycle);

private:
    int m_duty = StartStopDutyIdle;
    bool m_standby = false;
};

// Reports no valid temperature. Callers must check isCurrentTempValid() first, since the 0 from
// currentTemp() can't be told from a real reading of 0.
class NtcTempDriver : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool currentTempValid READ isCurrentTempValid NOTIFY currentTempChanged)
    Q_PROPERTY(int currentTemp READ currentTemp NOTIFY currentTempChanged)

public:
    using QObject::QObject;
    bool isCurrentTempValid() const { return false; }
    int currentTemp() const { return 0; }
    bool showTempWarning() const { return m_showTempWarning; }
    int tempThresCelsiusX100() const { return m_thresX100; }

public slots:
    void setShowTempWarning(bool bShow) { m_showTempWarning = bShow; }
    // The threshold is in hundredths of a degree Celsius, so 4550 stands for 45.5 degrees.
    void setTempThresCelsiusX100(int thresX100) { m_thresX100 = thresX100; }

signals:
    void currentTempChanged();

private:
    bool m_showTempWarning = false;
    int m_thresX100 = 0;
};

// Keeps the WiFi mode and the access point credentials. The IP getters stay empty whatever mode is
// set.
class WifiDriver : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;
    QString statusApIp() const { return QString(); }
    QString statusStaIp() const { return QString(); }
    ZyrGlobals::WifiMode wifiMode() const { return m_mode; }
    // What the settings store hands over.
    void setApSsid(const QString& ssid) { m_apSsid = ssid; }
    void setApPassword(const QString& password) { m_apPassword = password; }
    // Only the first three arguments are kept; the unnamed ones are accepted so that callers can
    // pass the full configuration.
    void setConfig(ZyrGlobals::WifiMode mode, const QString& apSsid, const QString& apPassword, const QString&,
                   const QString&, const QString&, bool, const QString&, const QString&, const QString&,
                   const QString&)
    {
        m_mode = mode;
        m_apSsid = apSsid;
        m_apPassword = apPassword;
    }

public slots:
    // Changes the mode alone and leaves the stored SSID and password as they are.
    void processWifiModeChanged(ZyrGlobals::WifiMode mode) { m_mode = mode; }

private:
    ZyrGlobals::WifiMode m_mode = ZyrGlobals::WifiMode(0);
    QString m_apSsid;
    QString m_apPassword;
};
