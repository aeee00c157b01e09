#pragma once

#include "EspDeviceDriver.h"

#include <QByteArray>

#include <memory>

class McuDriver;

// The tunnel to the motor-control MCU (driver 10): its UART ends at the ESP32, so every
// UPPP frame leaves as one McuCommand and every McuReply feeds its bytes to the UPPP
// parser, which reassembles frames across replies. Owns the McuDriver.
class EspMcuDriver : public EspDeviceDriver
{
    Q_OBJECT

public:
    explicit EspMcuDriver(ZyrProtocol::DriverId id, QObject* parent = nullptr);
    ~EspMcuDriver() override;

    // Registers on the stack and puts the UPPP stack in stream mode (when MCU
    // communication is on).
    void create(EspProtocolStack* stack) override;

    McuDriver* mcuDriver() const { return m_mcuDriver.get(); }

    void processMessageFrame(const ZyrProtocol::MessageFrame& frame) override;

public slots:
    // The MCU's own liveness comes from the UPPP exchange, not from the ESP link.
    void processAlive(bool alive) override;
    void processMcuStreamData(const QByteArray& data);
    void processMcuConfigChanged(int maxMotorSpeed, int nominalMotorSpeed, int accelerationTime, int decelerationTime);

private:
    std::unique_ptr<McuDriver> m_mcuDriver;
};
