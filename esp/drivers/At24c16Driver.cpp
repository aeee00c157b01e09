#include "At24c16Driver.h"

using namespace ZyrProtocol;

namespace {

// The EEPROM fields are fixed-size: the text ends at the first NUL byte.
QString textUpToNul(const QByteArray& bytes)
{
    const int end = bytes.indexOf('\0');
    return QString::fromLatin1(end < 0 ? bytes : bytes.left(end));
}

} // namespace

At24c16Driver::At24c16Driver(DriverId id, QObject* parent)
    : EspDeviceDriver(id, parent)
{
}

void At24c16Driver::setProductId(const QString& productId)
{
    if (productId == m_productId)
        return;
    m_productId = productId;
    emit productIdChanged();
}

void At24c16Driver::setSerialNumber(const QString& serialNumber)
{
    if (serialNumber == m_serialNumber)
        return;
    m_serialNumber = serialNumber;
    emit serialNumberChanged();
}

void At24c16Driver::setValid(bool valid)
{
    if (valid == m_valid)
        return;
    m_valid = valid;
    emit validChanged();
}

void At24c16Driver::processMessageFrame(const MessageFrame& frame)
{
    const auto* status = payloadAs<Payload::EepromStatus>(frame);
    if (!status) {
        nackFrame(frame, Payload::Nack::UnexpectedPayload);
        return;
    }
    const bool valid = status->valid().value();
    const QString productId = textUpToNul(status->productNo().value());
    const QString serialNumber = textUpToNul(status->serialNo().value());
    setValid(valid);
    setProductId(productId);
    setSerialNumber(serialNumber);
    ackFrame(frame);
}

void At24c16Driver::processAlive(bool alive)
{
    if (!alive)
        setValid(false);
}
