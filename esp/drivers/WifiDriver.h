/*
 * Declares a driver with two separate groups of values: the wanted Wi-Fi settings and the status
 * last reported by the ESP. The single setters compare, store, signal and then send all settings
 * together, while processMessageFrame() fills the status group. processAlive() ties both to the
 * link by resending the settings on link-up and marking the status invalid on link-down.
 */
#pragma once

#include "EspDeviceDriver.h"
#include "ZyrGlobals.h"

#include <QString>

// Configuration and status of the ESP's Wi-Fi (driver 9). The configuration is sent
// whole at every change and at every link-up. Passwords are never logged.
class WifiDriver : public EspDeviceDriver
{
    Q_OBJECT

public:
    static constexpr const char* DefaultApIp = "192.168.4.1";

    explicit WifiDriver(ZyrProtocol::DriverId id, QObject* parent = nullptr);

    // While this is false the status texts below may be stale: they keep their last values after a
    // link loss and are empty before the first status.
    bool isValid() const { return m_valid; }
    QString statusApIp() const { return m_statusApIp; }
    QString statusApMac() const { return m_statusApMac; }
    QString statusStaIp() const { return m_statusStaIp; }
    QString statusStaMac() const { return m_statusStaMac; }

    // These return the stored settings, which the ESP may not have received yet. The two passwords
    // have no getter here.
    ZyrProtocol::Payload::WifiMode wifiMode() const { return m_wifiMode; }
    QString apSsid() const { return m_apSsid; }
    QString apIp() const { return m_apIp; }
    QString staSsid() const { return m_staSsid; }
    bool staDhcp() const { return m_staDhcp; }
    QString staStaticIp() const { return m_staStaticIp; }
    QString staStaticGateway() const { return m_staStaticGateway; }
    QString staStaticNetmask() const { return m_staStaticNetmask; }
    QString staStaticDns() const { return m_staStaticDns; }

    // Stores all eleven values without signals and always sends the configuration.
    void setConfig(ZyrGlobals::WifiMode wifiMode, const QString& apSsid, const QString& apPassword, const QString& apIp,
                   const QString& staSsid, const QString& staPassword, bool staDhcp, const QString& staStaticIp,
                   const QString& staStaticGateway, const QString& staStaticNetmask, const QString& staStaticDns);

    // Converts by numeric value and forwards to the overload below, which compares, signals and
    // sends.
    void setWifiMode(ZyrGlobals::WifiMode wifiMode);
    void setWifiMode(ZyrProtocol::Payload::WifiMode wifiMode);
    void setApSsid(const QString& apSsid);
    void setApPassword(const QString& apPassword);
    void setApIp(const QString& apIp);
    void setStaSsid(const QString& staSsid);
    void setStaPassword(const QString& staPassword);
    void setStaDhcp(bool staDhcp);
    void setStaStaticIp(const QString& staStaticIp);
    void setStaStaticGateway(const QString& staStaticGateway);
    void setStaStaticNetmask(const QString& staStaticNetmask);
    void setStaStaticDns(const QString& staStaticDns);

    // Does nothing while there is no protocol stack; otherwise sends the current settings, changed
    // or not.
    void sendConfig();

    void processMessageFrame(const ZyrProtocol::MessageFrame& frame) override;

public slots:
    void processWifiModeChanged(ZyrGlobals::WifiMode nWifiMode);
    void processAlive(bool alive) override;

signals:
    // Emitted for each accepted status frame, even if the flag stays the same, and at link-down
    // only if the flag was true. It therefore also tells that new status texts are stored.
    void validChanged(bool bValid);
    void statusApIpChanged(const QString& strApIp);
    void statusApMacChanged(const QString& strApMac);
    void statusStaIpChanged(const QString& strStaIp);
    void statusStaMacChanged(const QString& strStaMac);
    void wifiModeChanged(ZyrProtocol::Payload::WifiMode u8WifiMode);
    void apSsidChanged(const QString& strApSsid);
    void apPasswordChanged(const QString& strApPassword);
    void apIpChanged(const QString& strApIp);
    void staSsidChanged(const QString& strStaSsid);
    void staPasswordChanged(const QString& strStaPassword);
    void staDhcpChanged(bool bDhcp);
    void staStaticIpChanged(const QString& strStaStaticIp);
    void staStaticGatewayChanged(const QString& strStaStaticGateway);
    void staStaticNetmaskChanged(const QString& strStaStaticNetmask);
    void staStaticDnsChanged(const QString& strStaStaticDns);

private:
    void setValid(bool valid);

    ZyrProtocol::Payload::WifiMode m_wifiMode = ZyrProtocol::Payload::WifiMode::MODE_OFF;
    QString m_apSsid;
    QString m_apPassword;
    // Sent as it stands until setApIp() or setConfig() replaces it; the other texts start empty.
    QString m_apIp = QString::fromLatin1(DefaultApIp);
    QString m_staSsid;
    QString m_staPassword;
    bool m_staDhcp = false;
    QString m_staStaticIp;
    QString m_staStaticGateway;
    QString m_staStaticNetmask;
    QString m_staStaticDns;

    bool m_valid = false;
    QString m_statusApIp;
    QString m_statusApMac;
    QString m_statusStaIp;
    QString m_statusStaMac;
};

// Lets Qt carry the mode in a QVariant and in queued signals. The macro must stand outside all
// namespaces; the constructor adds the run-time registration by name.
Q_DECLARE_METATYPE(ZyrProtocol::Payload::WifiMode)
