#pragma once

#include "ZyrGlobals.h"

#include <QString>

// What the settings store needs of the drivers and controllers whose settings it keeps.
// The store holds these narrow views instead of the classes themselves, so it builds and
// tests without the ESP, grinding and SoC libraries (which all build on the store).
// The program wraps its real classes into them.

// The DC hall motor driver of the PDU: keys "pduDcHallSteps", "pduDcHallPwmDuty10th", "pduDcHallPwmFreq".
class SettingsPduMotorPeer
{
public:
    virtual ~SettingsPduMotorPeer() = default;
    virtual int steps() const = 0;
    virtual void setSteps(int steps) = 0;
    virtual int pwmDuty10th() const = 0;
    virtual void setPwmDuty10th(int duty10th) = 0;
    virtual int pwmFrequency() const = 0;
    virtual void setPwmFrequency(int frequency) = 0;
};

// The AGSA controller and its long-duration test: the nine "agsa..." service keys.
class SettingsAgsaPeer
{
public:
    virtual ~SettingsAgsaPeer() = default;
    // AgsaControl
    virtual int steps() const = 0;
    virtual void setSteps(int steps) = 0;
    virtual int runFrequency() const = 0;
    virtual void setRunFrequency(int frequency) = 0;
    virtual int approachFrequency() const = 0;
    virtual void setApproachFrequency(int frequency) = 0;
    virtual bool testLiveMode() const = 0;
    virtual void setTestLiveMode(bool on) = 0;
    virtual bool testBlockageDetect() const = 0;
    virtual void setTestBlockageDetect(bool on) = 0;
    // AgsaControl::longDurationTest()
    virtual int manualStartDddValue() const = 0;
    virtual void setManualStartDddValue(int value) = 0;
    virtual int manualStopDddValue() const = 0;
    virtual void setManualStopDddValue(int value) = 0;
    virtual int manualCyclesNum() const = 0;
    virtual void setManualCyclesNum(int cycles) = 0;
    virtual int testSteps() const = 0;
    virtual void setTestSteps(int steps) = 0;
};

// The device information collector: the HMI board's serial number.
class SettingsDeviceInfoPeer
{
public:
    virtual ~SettingsDeviceInfoPeer() = default;
    virtual QString zyrUiSerialNo() const = 0;
};

// The Wi-Fi driver of the ESP board: each call sends the whole Wi-Fi configuration.
class SettingsWifiPeer
{
public:
    virtual ~SettingsWifiPeer() = default;
    virtual void setApSsid(const QString& ssid) = 0;
    virtual void setApPassword(const QString& password) = 0;
    virtual void setConfig(ZyrGlobals::WifiMode mode, const QString& apSsid, const QString& apPassword,
                           const QString& apIp, const QString& staSsid, const QString& staPassword, bool staDhcp,
                           const QString& staStaticIp, const QString& staStaticGateway, const QString& staStaticNetmask,
                           const QString& staStaticDns)
        = 0;
};
