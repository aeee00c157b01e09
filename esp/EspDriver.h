#pragma once

#include "EspProtocolStack.h"

#include <QObject>
#include <QPair>
#include <QString>
#include <QVector>

#include <functional>
#include <memory>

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

    // attach is called inside create() at the web API's place (after the Wi-Fi driver)
    // and must call their create functions.
    void setWebApi(std::unique_ptr<EspDeviceDriver> httpServerDriver, std::unique_ptr<QObject> jsonApi,
                   std::function<void(EspProtocolStack*)> attach);

    void create();

    EspProtocolStack* protocolStack() { return m_protocolStack.get(); }
    const EspProtocolStack* protocolStack() const { return m_protocolStack.get(); }
    At24c16Driver* at24c16Driver() const { return m_at24c16Driver.get(); }
    EspDcHallMotorDriver* pduDcHallMotorDriver() const { return m_pduDcHallMotorDriver.get(); }
    EspStepperMotorDriver* agsaStepperMotorDriver() const { return m_agsaStepperMotorDriver.get(); }
    EspSwUpdateDriver* swUpdateDriver() const { return m_swUpdateDriver.get(); }
    EspSystemDriver* systemDriver() const { return m_systemDriver.get(); }
    NtcTempDriver* ntcTempDriver() const { return m_ntcTempDriver.get(); }
    SpotLightDriver* spotLightDriver() const { return m_spotLightDriver.get(); }
    StartStopButtonDriver* startStopButtonDriver() const { return m_startStopButtonDriver.get(); }
    StartStopLightDriver* startStopLightDriver() const { return m_startStopLightDriver.get(); }
    WifiDriver* wifiDriver() const { return m_wifiDriver.get(); }
    EspMcuDriver* espMcuDriver() const { return m_espMcuDriver.get(); }
    // Null until the web API is handed over.
    EspDeviceDriver* httpServerDriver() const { return m_httpServerDriver.get(); }
    QObject* jsonApi() const { return m_jsonApi.get(); }

    // The drivers the screens use, under the names they know them by.
    QVector<QPair<QString, QObject*>> qmlDrivers() const;

    bool isConnected() const { return m_protocolStack->isAlive(); }

signals:
    void connectedChanged(bool bConnected);

private:
    // Destroyed in the reverse order of these lines: the device drivers first, then the
    // stack they are registered with, then the web API.
    std::unique_ptr<QObject> m_jsonApi;
    std::unique_ptr<EspDeviceDriver> m_httpServerDriver;
    std::unique_ptr<EspProtocolStack> m_protocolStack;
    std::unique_ptr<EspDcHallMotorDriver> m_pduDcHallMotorDriver;
    std::unique_ptr<EspStepperMotorDriver> m_agsaStepperMotorDriver;
    std::unique_ptr<EspSwUpdateDriver> m_swUpdateDriver;
    std::unique_ptr<EspSystemDriver> m_systemDriver;
    std::unique_ptr<EspMcuDriver> m_espMcuDriver;
    std::unique_ptr<StartStopLightDriver> m_startStopLightDriver;
    std::unique_ptr<SpotLightDriver> m_spotLightDriver;
    std::unique_ptr<At24c16Driver> m_at24c16Driver;
    std::unique_ptr<WifiDriver> m_wifiDriver;
    std::unique_ptr<NtcTempDriver> m_ntcTempDriver;
    std::unique_ptr<StartStopButtonDriver> m_startStopButtonDriver;
    std::function<void(EspProtocolStack*)> m_attachWebApi;
};
