/*
 * Declares the sending and the receiving half of the update channel. The send fields describe the
 * last command issued, the status fields the last answer; a controller compares the two ids to
 * pair them.
 */
#pragma once

#include "EspDeviceDriver.h"

#include <QByteArray>
#include <QString>

// Command and status channel of the ESP firmware update (driver 12). Every command and
// every chunk carries the next transaction id; matching a status to its command is the
// update controller's business.
class EspSwUpdateDriver : public EspDeviceDriver
{
    Q_OBJECT

public:
    explicit EspSwUpdateDriver(ZyrProtocol::DriverId id, QObject* parent = nullptr);

    // Read it right after sendCmd() or sendChunk() to learn the id that command carried.
    int sendTransactionId() const { return m_sendTransactionId; }
    ZyrProtocol::Payload::SwUpdateCmd sendCmd() const { return m_sendCmd; }
    int statusTransactionId() const { return m_statusTransactionId; }
    ZyrProtocol::Payload::SwUpdateCmd statusCmd() const { return m_statusCmd; }
    bool statusSuccess() const { return m_statusSuccess; }
    bool isValid() const { return m_valid; }
    QString statusSwVersion() const { return m_statusSwVersion; }

    void sendCmd(ZyrProtocol::Payload::SwUpdateCmd cmd);
    void sendChunk(int chunkNo, const QByteArray& data);

    void processMessageFrame(const ZyrProtocol::MessageFrame& frame) override;

public slots:
    void processAlive(bool alive) override;

signals:
    void sendTransactionIdChanged();
    void sendCmdChanged();
    // Emitted for every accepted status, repeated ones included, once all status fields are
    // stored.
    void statusReceived();
    void validChanged(bool bValid);

private:
    void sendCommand(ZyrProtocol::Payload::SwUpdateCmd cmd, int chunkNo, const QByteArray& data);
    void setValid(bool valid);

    // Never reset in this class, so ids keep rising over several updates.
    int m_sendTransactionId = 0;
    ZyrProtocol::Payload::SwUpdateCmd m_sendCmd = ZyrProtocol::Payload::SwUpdateCmd::None;
    int m_statusTransactionId = 0;
    ZyrProtocol::Payload::SwUpdateCmd m_statusCmd = ZyrProtocol::Payload::SwUpdateCmd::None;
    bool m_statusSuccess = false;
    // Cleared when the link is lost; the other status fields then keep their last values.
    bool m_valid = false;
    QString m_statusSwVersion;
};
