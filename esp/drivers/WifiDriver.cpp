/*
 * Holds the Wi-Fi settings, sends them as one WifiConfig payload and stores the status that comes
 * back. A setter that changes a value emits its signal and calls sendConfig(), which builds the
 * payload from the members. Status frames fill separate members and leave the settings alone. Link
 * loss clears the valid flag, and link-up sends the whole configuration again.
 */
#include "WifiDriver.h"

#include "EspLog.h"

using namespace ZyrProtocol;

namespace {

// Cuts the text at its first NUL: the bytes 'a', 'b', 0, 'c' give "ab". Otherwise the NUL and what
// follows would stay in the QString.
QString utf8UpToNul(const QByteArray& bytes)
{
    return QString::fromUtf8(upToFirstNul(bytes));
}

} // namespace

WifiDriver::WifiDriver(DriverId id, QObject* parent)
    : EspDeviceDriver(id, parent)
{
    qRegisterMetaType<Payload::WifiMode>("ZyrProtocol::Payload::WifiMode");
}

void WifiDriver::setConfig(ZyrGlobals::WifiMode wifiMode, const QString& apSsid, const QString& apPassword,
                           const QString& apIp, const QString& staSsid, const QString& staPassword, bool staDhcp,
                           const QString& staStaticIp, const QString& staStaticGateway, const QString& staStaticNetmask,
                           const QString& staStaticDns)
{
    // The cast goes by number, so both enums must give a mode the same value.
    m_wifiMode = static_cast<Payload::WifiMode>(wifiMode);
    m_apSsid = apSsid;
    m_apPassword = apPassword;
    m_apIp = apIp;
    m_staSsid = staSsid;
    m_staPassword = staPassword;
    m_staDhcp = staDhcp;
    m_staStaticIp = staStaticIp;
    m_staStaticGateway = staStaticGateway;
    m_staStaticNetmask = staStaticNetmask;
    m_staStaticDns = staStaticDns;
    sendConfig();
}

void WifiDriver::setWifiMode(ZyrGlobals::WifiMode wifiMode)
{
    setWifiMode(static_cast<Payload::WifiMode>(wifiMode));
}

void WifiDriver::setWifiMode(Payload::WifiMode wifiMode)
{
    // Repeating the current mode neither signals nor sends, so a listener that sets the same mode
    // again starts no loop.
    if (!Runel::storeChanged(m_wifiMode, wifiMode))
        return;
    emit wifiModeChanged(wifiMode);
    sendConfig();
}

// The member is stored before the signal and the send because sendConfig() reads the members.
// Three values changed through these setters cost three full configurations, while setConfig()
// sends one.
#define ZYR_WIFI_SETTER(Setter, member, Type, signal) \
    void WifiDriver::Setter(Type value)               \
    {                                                 \
        if (!Runel::storeChanged(member, value))      \
            return;                                   \
        emit signal(value);                           \
        sendConfig();                                 \
    }

ZYR_WIFI_SETTER(setApSsid, m_apSsid, const QString&, apSsidChanged)
ZYR_WIFI_SETTER(setApPassword, m_apPassword, const QString&, apPasswordChanged)
ZYR_WIFI_SETTER(setApIp, m_apIp, const QString&, apIpChanged)
ZYR_WIFI_SETTER(setStaSsid, m_staSsid, const QString&, staSsidChanged)
ZYR_WIFI_SETTER(setStaPassword, m_staPassword, const QString&, staPasswordChanged)
ZYR_WIFI_SETTER(setStaDhcp, m_staDhcp, bool, staDhcpChanged)
ZYR_WIFI_SETTER(setStaStaticIp, m_staStaticIp, const QString&, staStaticIpChanged)
ZYR_WIFI_SETTER(setStaStaticGateway, m_staStaticGateway, const QString&, staStaticGatewayChanged)
ZYR_WIFI_SETTER(setStaStaticNetmask, m_staStaticNetmask, const QString&, staStaticNetmaskChanged)
ZYR_WIFI_SETTER(setStaStaticDns, m_staStaticDns, const QString&, staStaticDnsChanged)

#undef ZYR_WIFI_SETTER

void WifiDriver::processWifiModeChanged(ZyrGlobals::WifiMode nWifiMode)
{
    setWifiMode(nWifiMode);
}

void WifiDriver::sendConfig()
{
    // The settings push their values before the link exists; the link-up sends them.
    if (!protocolStack())
        return;
    auto config = std::make_unique<Payload::WifiConfig>();
    config->wifiMode().setValue(m_wifiMode);
    config->apSsid().setValue(m_apSsid.toUtf8());
    config->apPassword().setValue(m_apPassword.toUtf8());
    config->apIp().setValue(m_apIp.toUtf8());
    config->staSsid().setValue(m_staSsid.toUtf8());
    config->staPassword().setValue(m_staPassword.toUtf8());
    config->staDhcp().setValue(m_staDhcp);
    // The static address fields go out whether DHCP is on or off.
    config->staStaticIp().setValue(m_staStaticIp.toUtf8());
    config->staStaticGateway().setValue(m_staStaticGateway.toUtf8());
    config->staStaticNetmask().setValue(m_staStaticNetmask.toUtf8());
    config->staStaticDns().setValue(m_staStaticDns.toUtf8());
    qCInfo(lcEsp) << "WifiDriver::sendConfig()";
    send(std::move(config));
}

void WifiDriver::setValid(bool valid)
{
    if (Runel::storeChanged(m_valid, valid))
        emit validChanged(valid);
}

void WifiDriver::processMessageFrame(const MessageFrame& frame)
{
    const auto* status = acceptPayload<Payload::WifiStatus>(frame);
    if (!status)
        return;
    // Written directly instead of through setValid(), so that validChanged follows every accepted
    // status, even with an unchanged flag. It is emitted after the four texts are stored, so a
    // directly connected slot reads the new ones.
    m_valid = status->valid().value();
    m_statusApIp = utf8UpToNul(status->apIp().value());
    m_statusApMac = utf8UpToNul(status->apMac().value());
    m_statusStaIp = utf8UpToNul(status->staIp().value());
    m_statusStaMac = utf8UpToNul(status->staMac().value());
    emit validChanged(m_valid);
    ackFrame(frame);
}

void WifiDriver::processAlive(bool alive)
{
    // Link-up also delivers values that were changed while there was no link. Link-down keeps the
    // last status texts, so isValid() must be asked before they are used.
    if (alive)
        sendConfig();
    else
        setValid(false);
}
