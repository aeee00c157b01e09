/*
 * Turns each accepted EEPROM status frame into a cached product id, serial number and valid flag,
 * announces a value when storeChanged() reports a change, and acknowledges the frame last.
 */
#include "At24c16Driver.h"

using namespace ZyrProtocol;

At24c16Driver::At24c16Driver(DriverId id, QObject* parent)
    : EspDeviceDriver(id, parent)
{
}

void At24c16Driver::setProductId(const QString& productId)
{
    if (Runel::storeChanged(m_productId, productId))
        emit productIdChanged();
}

void At24c16Driver::setSerialNumber(const QString& serialNumber)
{
    if (Runel::storeChanged(m_serialNumber, serialNumber))
        emit serialNumberChanged();
}

void At24c16Driver::setValid(bool valid)
{
    if (Runel::storeChanged(m_valid, valid))
        emit validChanged();
}

void At24c16Driver::processMessageFrame(const MessageFrame& frame)
{
    const auto* status = acceptPayload<Payload::EepromStatus>(frame);
    if (!status)
        return;
    // All three values are read before the first setter emits, so a connected slot cannot alter
    // what this frame stores.
    const bool valid = status->valid().value();
    const QString productId = QString::fromLatin1(upToFirstNul(status->productNo().value()));
    const QString serialNumber = QString::fromLatin1(upToFirstNul(status->serialNo().value()));
    setValid(valid);
    setProductId(productId);
    setSerialNumber(serialNumber);
    ackFrame(frame);
}

void At24c16Driver::processAlive(bool alive)
{
    // Both strings keep their last values; alive being true restores nothing by itself.
    if (!alive)
        setValid(false);
}
