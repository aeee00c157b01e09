/*
 * Builds the protocol stack and the device drivers, then attaches them in a fixed order.
 * Construction only creates the objects; nothing is registered with the stack until create() runs,
 * so the web API can still be handed over in between. Afterwards the drivers work with the stack
 * directly, and this class offers access to them and passes on the link state.
 */
#include "EspDriver.h"

#include "At24c16Driver.h"
#include "EspDcHallMotorDriver.h"
#include "EspMcuDriver.h"
#include "EspStepperMotorDriver.h"
#include "EspSwUpdateDriver.h"
#include "EspSystemDriver.h"
#include "McuDriver.h"
#include "NtcTempDriver.h"
#include "SpotLightDriver.h"
#include "StartStopButtonDriver.h"
#include "StartStopLightDriver.h"
#include "WifiDriver.h"

using ZyrProtocol::DriverId;

// The drivers get no QObject parent, because the unique_ptr members own them; a parent would be a
// second owner.
EspDriver::EspDriver()
    : m_protocolStack(std::make_unique<EspProtocolStack>())
    , m_pduDcHallMotorDriver(
          std::make_unique<EspDcHallMotorDriver>(DriverId::PduDcHallMotor, QStringLiteral("PduDcHallMotor")))
    , m_agsaStepperMotorDriver(
          std::make_unique<EspStepperMotorDriver>(DriverId::AgsaStepperMotor, QStringLiteral("AgsaStepperMotor")))
    , m_swUpdateDriver(std::make_unique<EspSwUpdateDriver>(DriverId::SwUpdate))
    , m_systemDriver(std::make_unique<EspSystemDriver>(DriverId::System))
    , m_espMcuDriver(std::make_unique<EspMcuDriver>(DriverId::Mcu))
    , m_startStopLightDriver(std::make_unique<StartStopLightDriver>(DriverId::StartStopLight))
    , m_spotLightDriver(std::make_unique<SpotLightDriver>(DriverId::SpotLight))
    , m_at24c16Driver(std::make_unique<At24c16Driver>(DriverId::At24c16))
    , m_wifiDriver(std::make_unique<WifiDriver>(DriverId::Wifi))
    , m_ntcTempDriver(std::make_unique<NtcTempDriver>(DriverId::NtcTemp))
    , m_startStopButtonDriver(std::make_unique<StartStopButtonDriver>(DriverId::StartStopButton))
{
}

// Defined here, not in the header, where the driver classes are only forward-declared: unique_ptr
// needs the complete type to delete its object.
EspDriver::~EspDriver() = default;

void EspDriver::setWebApi(std::unique_ptr<EspDeviceDriver> httpServerDriver, std::unique_ptr<QObject> jsonApi,
                          std::function<void(EspProtocolStack*)> attach)
{
    // Only stored here; create() is what calls attach, so a hand-over after it would leave the web
    // API unattached.
    m_httpServerDriver = std::move(httpServerDriver);
    m_jsonApi = std::move(jsonApi);
    m_attachWebApi = std::move(attach);
}

QVector<QPair<QString, QObject*>> EspDriver::qmlDrivers() const
{
    // The strings are the names the screens look up, so renaming one breaks them. The entry
    // mcuDriver is the driver inside espMcuDriver(), not espMcuDriver() itself.
    return {
        { QStringLiteral("pduDcHallMotorDriver"), pduDcHallMotorDriver() },
        { QStringLiteral("agsaStepperMotorDriver"), agsaStepperMotorDriver() },
        { QStringLiteral("ntcTempDriver"), ntcTempDriver() },
        { QStringLiteral("wifiDriver"), wifiDriver() },
        { QStringLiteral("at24c16Driver"), at24c16Driver() },
        { QStringLiteral("mcuDriver"), espMcuDriver()->mcuDriver() },
        { QStringLiteral("spotLightDriver"), spotLightDriver() },
        { QStringLiteral("startStopLightDriver"), startStopLightDriver() },
    };
}

void EspDriver::create()
{
    // Before any driver: the order of connections is the order of reactions at link-up.
    connect(m_protocolStack.get(), &EspProtocolStack::aliveChanged, this, &EspDriver::connectedChanged);

    // This order is also the order in which the drivers hear of a link change, since Qt calls
    // slots in the order they were connected. The stack's own slot, connected in its constructor,
    // still comes before them.
    m_agsaStepperMotorDriver->create(m_protocolStack.get());
    m_pduDcHallMotorDriver->create(m_protocolStack.get());
    m_at24c16Driver->create(m_protocolStack.get());
    m_espMcuDriver->create(m_protocolStack.get());
    m_ntcTempDriver->create(m_protocolStack.get());
    m_spotLightDriver->create(m_protocolStack.get());
    m_startStopButtonDriver->create(m_protocolStack.get());
    m_startStopLightDriver->create(m_protocolStack.get());
    m_swUpdateDriver->create(m_protocolStack.get());
    m_systemDriver->create(m_protocolStack.get());
    m_wifiDriver->create(m_protocolStack.get());
    // Empty when setWebApi() was not called; calling an empty std::function would throw.
    if (m_attachWebApi)
        m_attachWebApi(m_protocolStack.get());
}
