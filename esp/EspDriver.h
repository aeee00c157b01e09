#pragma once

#include "EspProtocolStack.h"

#include <QObject>

#include <functional>

class At24c16Driver;
class EspDcHallMotorDriver;
class EspDeviceDriver;
class EspMcuDriver;
class EspStepperMotorDriver;
class EspSwUpdateDriver;
class EspSystemDriver;
class NtcTempDriver;
class SpotLightDriver;
class StartStopButtonDriver;
class StartStopLightDriver;
class WifiDriver;

// Owns the protocol stack and one device driver per driver id of the ESP32 board,
// attaches them to the stack and turns the stack's liveness into connectedChanged.
//
// Driver 11 (HttpServerDriver) and the JSON command set (JsonApi) belong to the web API
// library, which builds on this one. ZyrUi hands them over with setWebApi() before
// create(); ZyrKTest leaves the slot empty.
class EspDriver : public QObject
{
    Q_OBJECT

public:
    EspDriver();
    ~EspDriver() override;

    // Takes ownership of both objects. attach is called inside create() at the web
    // API's place (after the Wi-Fi driver) and must call their create functions.
    void setWebApi(EspDeviceDriver* httpServerDriver, QObject* jsonApi,
                   std::function<void(EspProtocolStack*)> attach);

    void create();

    EspProtocolStack* protocolStack() { return m_protocolStack; }
    const EspProtocolStack* protocolStack() const { return m_protocolStack; }
    At24c16Driver* at24c16Driver() const { return m_at24c16Driver; }
    EspDcHallMotorDriver* pduDcHallMotorDriver() const { return m_pduDcHallMotorDriver; }
    EspStepperMotorDriver* agsaStepperMotorDriver() const { return m_agsaStepperMotorDriver; }
    EspSwUpdateDriver* swUpdateDriver() const { return m_swUpdateDriver; }
    EspSystemDriver* systemDriver() const { return m_systemDriver; }
    NtcTempDriver* ntcTempDriver() const { return m_ntcTempDriver; }
    SpotLightDriver* spotLightDriver() const { return m_spotLightDriver; }
    StartStopButtonDriver* startStopButtonDriver() const { return m_startStopButtonDriver; }
    StartStopLightDriver* startStopLightDriver() const { return m_startStopLightDriver; }
    WifiDriver* wifiDriver() const { return m_wifiDriver; }
    EspMcuDriver* espMcuDriver() const { return m_espMcuDriver; }
    // Null until the web API is handed over.
    EspDeviceDriver* httpServerDriver() const { return m_httpServerDriver; }
    QObject* jsonApi() const { return m_jsonApi; }

    bool isConnected() const { return m_protocolStack->isAlive(); }

signals:
    void connectedChanged(bool bConnected);

private:
    EspProtocolStack* m_protocolStack = nullptr;
    At24c16Driver* m_at24c16Driver = nullptr;
    EspDcHallMotorDriver* m_pduDcHallMotorDriver = nullptr;
    EspMcuDriver* m_espMcuDriver = nullptr;
    EspStepperMotorDriver* m_agsaStepperMotorDriver = nullptr;
    EspSwUpdateDriver* m_swUpdateDriver = nullptr;
    EspSystemDriver* m_systemDriver = nullptr;
    NtcTempDriver* m_ntcTempDriver = nullptr;
    SpotLightDriver* m_spotLightDriver = nullptr;
    StartStopButtonDriver* m_startStopButtonDriver = nullptr;
    StartStopLightDriver* m_startStopLightDriver = nullptr;
    WifiDriver* m_wifiDriver = nullptr;
    EspDeviceDriver* m_httpServerDriver = nullptr;
    QObject* m_jsonApi = nullptr;
    std::function<void(EspProtocolStack*)> m_attachWebApi;
};
