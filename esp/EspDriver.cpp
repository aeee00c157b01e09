#include "EspDriver.h"

#include "At24c16Driver.h"
#include "EspDcHallMotorDriver.h"
#include "EspMcuDriver.h"
#include "EspStepperMotorDriver.h"
#include "EspSwUpdateDriver.h"
#include "EspSystemDriver.h"
#include "NtcTempDriver.h"
#include "SpotLightDriver.h"
#include "StartStopButtonDriver.h"
#include "StartStopLightDriver.h"
#include "WifiDriver.h"

using ZyrProtocol::DriverId;

EspDriver::EspDriver()
    : m_protocolStack(new EspProtocolStack)
    , m_at24c16Driver(new At24c16Driver(DriverId::At24c16))
    , m_pduDcHallMotorDriver(new EspDcHallMotorDriver(DriverId::PduDcHallMotor, QStringLiteral("PduDcHallMotor")))
    , m_espMcuDriver(new EspMcuDriver(DriverId::Mcu))
    , m_agsaStepperMotorDriver(
          new EspStepperMotorDriver(DriverId::AgsaStepperMotor, QStringLiteral("AgsaStepperMotor")))
    , m_swUpdateDriver(new EspSwUpdateDriver(DriverId::SwUpdate))
    , m_systemDriver(new EspSystemDriver(DriverId::System))
    , m_ntcTempDriver(new NtcTempDriver(DriverId::NtcTemp))
    , m_spotLightDriver(new SpotLightDriver(DriverId::SpotLight))
    , m_startStopButtonDriver(new StartStopButtonDriver(DriverId::StartStopButton))
    , m_startStopLightDriver(new StartStopLightDriver(DriverId::StartStopLight))
    , m_wifiDriver(new WifiDriver(DriverId::Wifi))
{
}

EspDriver::~EspDriver()
{
    delete m_startStopButtonDriver;
    delete m_ntcTempDriver;
    delete m_wifiDriver;
    delete m_at24c16Driver;
    delete m_spotLightDriver;
    delete m_startStopLightDriver;
    delete m_espMcuDriver;
    delete m_systemDriver;
    delete m_swUpdateDriver;
    delete m_agsaStepperMotorDriver;
    delete m_pduDcHallMotorDriver;
    delete m_protocolStack;
    delete m_httpServerDriver;
    delete m_jsonApi;
}

void EspDriver::setWebApi(EspDeviceDriver* httpServerDriver, QObject* jsonApi,
                          std::function<void(EspProtocolStack*)> attach)
{
    if (httpServerDriver != m_httpServerDriver)
        delete m_httpServerDriver;
    if (jsonApi != m_jsonApi)
        delete m_jsonApi;
    m_httpServerDriver = httpServerDriver;
    m_jsonApi = jsonApi;
    m_attachWebApi = std::move(attach);
}

void EspDriver::create()
{
    // Before any driver: the order of connections is the order of reactions at link-up.
    connect(m_protocolStack, &EspProtocolStack::aliveChanged, this, &EspDriver::connectedChanged);

    m_agsaStepperMotorDriver->create(m_protocolStack);
    m_pduDcHallMotorDriver->create(m_protocolStack);
    m_at24c16Driver->create(m_protocolStack);
    m_espMcuDriver->create(m_protocolStack);
    m_ntcTempDriver->create(m_protocolStack);
    m_spotLightDriver->create(m_protocolStack);
    m_startStopButtonDriver->create(m_protocolStack);
    m_startStopLightDriver->create(m_protocolStack);
    m_swUpdateDriver->create(m_protocolStack);
    m_systemDriver->create(m_protocolStack);
    m_wifiDriver->create(m_protocolStack);
    if (m_attachWebApi)
        m_attachWebApi(m_protocolStack);
}
