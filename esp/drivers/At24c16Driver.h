/*
 * Keeps the last reported EEPROM contents readable from C++ and QML; processMessageFrame() fills
 * them and processAlive() withdraws the valid flag alone.
 */
#pragma once

#include "EspDeviceDriver.h"

#include <QString>

// The driver board's EEPROM (driver 4): product id and serial number.
class At24c16Driver : public EspDeviceDriver
{
    Q_OBJECT
    Q_PROPERTY(QString productId READ productId NOTIFY productIdChanged)
    Q_PROPERTY(QString serialNumber READ serialNumber NOTIFY serialNumberChanged)
    Q_PROPERTY(bool valid READ isValid NOTIFY validChanged)

public:
    explicit At24c16Driver(ZyrProtocol::DriverId id, QObject* parent = nullptr);

    QString productId() const { return m_productId; }
    QString serialNumber() const { return m_serialNumber; }
    bool isValid() const { return m_valid; }

    // The setters change the cached copy and emit; nothing is sent to the EEPROM.
    void setProductId(const QString& productId);
    void setSerialNumber(const QString& serialNumber);
    void setValid(bool valid);

    void processMessageFrame(const ZyrProtocol::MessageFrame& frame) override;

public slots:
    void processAlive(bool alive) override;

signals:
    void productIdChanged();
    void serialNumberChanged();
    void validChanged();

private:
    QString m_productId;
    QString m_serialNumber;
    // Starts false, and processAlive(false) clears it while the strings stay, so check it before
    // using them.
    bool m_valid = false;
};
