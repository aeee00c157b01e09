#include "EspMcuDriver.h"

#include "McuDriver.h"

using namespace ZyrProtocol;

EspMcuDriver::EspMcuDriver(DriverId id, QObject* parent)
    : EspDeviceDriver(id, parent)
    , m_mcuDriver(std::make_unique<McuDriver>(nullptr))
{
}

EspMcuDriver::~EspMcuDriver()
{
    // Its close() still runs the outcome handlers; nothing can leave a closed stack.
    m_mcuDriver.reset();
}

void EspMcuDriver::create(EspProtocolStack* stack)
{
    EspDeviceDriver::create(stack);
    m_mcuDriver->open();
    // Once only: a second connection would send every frame twice.
    connect(m_mcuDriver->upppMcu(), &UpppCore::streamOutput, this, &EspMcuDriver::processMcuStreamData,
            Qt::UniqueConnection);
}

void EspMcuDriver::processMcuStreamData(const QByteArray& data)
{
    auto command = std::make_unique<Payload::McuCommand>();
    command->command().setValue(data);
    send(std::move(command));
}

void EspMcuDriver::processMessageFrame(const MessageFrame& frame)
{
    const auto* reply = payloadAs<Payload::McuReply>(frame);
    if (!reply) {
        nackFrame(frame, Payload::Nack::UnexpectedPayload);
        return;
    }
    // Copied first: the frame lives in the receive buffer, and parsing may send. The stack
    // answers the repeats of a reply taken itself; what comes here is a new reply, whatever
    // its counters (a lost first sending, a board that counts anew).
    const QByteArray bytes = reply->reply().value();
    ackFrame(frame);
    m_mcuDriver->upppMcu()->inputFromStream(bytes);
}

void EspMcuDriver::processAlive(bool alive)
{
    Q_UNUSED(alive)
}

void EspMcuDriver::processMcuConfigChanged(int maxMotorSpeed, int nominalMotorSpeed, int accelerationTime,
                                           int decelerationTime)
{
    m_mcuDriver->setMcuConfig(quint32(maxMotorSpeed), quint32(nominalMotorSpeed), quint32(accelerationTime),
                              quint32(decelerationTime));
}
