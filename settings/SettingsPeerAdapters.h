/*
 * Lets the settings store talk to concrete drivers through abstract interfaces without including
 * their headers. Each adapter keeps one plain pointer and passes calls straight on, with values
 * neither checked, scaled nor cached, so a getter reports what the wrapped object says at that
 * moment. The wrapped classes need no common base: matching method names are enough, and a missing
 * one shows as a compile error where the adapter is created.
 */
#pragma once

#include "SettingsPeers.h"

// Adapters from the real peer classes to the settings store's views (SettingsPeers.h).
// Templates, so that only the program that owns both sides instantiates them, e.g.
//   WifiSettingsAdapter<WifiDriver> wifi(espDriver()->wifiDriver());
//   settingsSerializer()->create(notificationCenter(), sqliteInterface(), &pdu, &agsa, &info, &wifi);
// An adapter must live as long as the store uses it; it never owns the wrapped object.

template <class DcHallMotorDriver>
class PduMotorSettingsAdapter : public SettingsPduMotorPeer
{
public:
    // The driver must not be null, since the methods use it without asking. Explicit keeps a bare
    // pointer from turning into an adapter unnoticed.
    explicit PduMotorSettingsAdapter(DcHallMotorDriver* driver)
        : m_driver(driver)
    {
    }

    int steps() const override { return m_driver->steps(); }
    void setSteps(int steps) override { m_driver->setSteps(steps); }
    int pwmDuty10th() const override { return m_driver->pwmDuty10th(); }
    void setPwmDuty10th(int duty10th) override { m_driver->setPwmDuty10th(duty10th); }
    int pwmFrequency() const override { return m_driver->pwmFrequency(); }
    void setPwmFrequency(int frequency) override { m_driver->setPwmFrequency(frequency); }

private:
    DcHallMotorDriver* m_driver;
};

// Serves two objects behind one interface: the controller itself and the test object it hands out.
template <class AgsaController>
class AgsaSettingsAdapter : public SettingsAgsaPeer
{
public:
    explicit AgsaSettingsAdapter(AgsaController* agsa)
        : m_agsa(agsa)
    {
    }

    int steps() const override { return m_agsa->steps(); }
    void setSteps(int steps) override { m_agsa->setSteps(steps); }
    int runFrequency() const override { return m_agsa->runFrequency(); }
    void setRunFrequency(int frequency) override { m_agsa->setRunFrequency(frequency); }
    int approachFrequency() const override { return m_agsa->approachFrequency(); }
    void setApproachFrequency(int frequency) override { m_agsa->setApproachFrequency(frequency); }
    bool testLiveMode() const override { return m_agsa->testLiveMode(); }
    void setTestLiveMode(bool on) override { m_agsa->setTestLiveMode(on); }
    bool testBlockageDetect() const override { return m_agsa->testBlockageDetect(); }
    void setTestBlockageDetect(bool on) override { m_agsa->setTestBlockageDetect(on); }

    // longDurationTest() is asked anew at each call instead of being kept, so the adapter follows
    // the controller if that object changes. It must return a valid pointer whenever the store
    // reads or writes one of these four values.
    int manualStartDddValue() const override { return m_agsa->longDurationTest()->manualStartDddValue(); }
    void setManualStartDddValue(int value) override { m_agsa->longDurationTest()->setManualStartDddValue(value); }
    int manualStopDddValue() const override { return m_agsa->longDurationTest()->manualStopDddValue(); }
    void setManualStopDddValue(int value) override { m_agsa->longDurationTest()->setManualStopDddValue(value); }
    int manualCyclesNum() const override { return m_agsa->longDurationTest()->manualCyclesNum(); }
    void setManualCyclesNum(int cycles) override { m_agsa->longDurationTest()->setManualCyclesNum(cycles); }
    int testSteps() const override { return m_agsa->longDurationTest()->testSteps(); }
    void setTestSteps(int steps) override { m_agsa->longDurationTest()->setTestSteps(steps); }

private:
    AgsaController* m_agsa;
};

template <class DeviceInfo>
class DeviceInfoSettingsAdapter : public SettingsDeviceInfoPeer
{
public:
    explicit DeviceInfoSettingsAdapter(DeviceInfo* info)
        : m_info(info)
    {
    }

    // Passes on a single value and offers no way to change it.
    QString zyrUiSerialNo() const override { return m_info->zyrUiSerialNo(); }

private:
    DeviceInfo* m_info;
};

template <class Wifi>
class WifiSettingsAdapter : public SettingsWifiPeer
{
public:
    explicit WifiSettingsAdapter(Wifi* wifi)
        : m_wifi(wifi)
    {
    }

    // Changes one value alone, whereas setConfig() hands over the whole configuration in one call.
    void setApSsid(const QString& ssid) override { m_wifi->setApSsid(ssid); }
    void setApPassword(const QString& password) override { m_wifi->setApPassword(password); }
    void setConfig(ZyrGlobals::WifiMode mode, const QString& apSsid, const QString& apPassword, const QString& apIp,
                   const QString& staSsid, const QString& staPassword, bool staDhcp, const QString& staStaticIp,
                   const QString& staStaticGateway, const QString& staStaticNetmask,
                   const QString& staStaticDns) override
    {
        // Nine of the eleven arguments are strings, five before staDhcp and four after it.
        // Swapping two within a group still compiles, so the order has to be compared by eye with
        // the wrapped class.
        m_wifi->setConfig(mode, apSsid, apPassword, apIp, staSsid, staPassword, staDhcp, staStaticIp, staStaticGateway,
                          staStaticNetmask, staStaticDns);
    }

private:
    Wifi* m_wifi;
};
