/*
 * Numbers and sends firmware update commands, and keeps the latest status the board returned.
 * Plain commands and data chunks share one send path and therefore one sequence of transaction
 * ids.
 */
#include "EspSwUpdateDriver.h"

using namespace ZyrProtocol;

EspSwUpdateDriver::EspSwUpdateDriver(DriverId id, QObject* parent)
    : EspDeviceDriver(id, parent)
{
}

void EspSwUpdateDriver::sendCommand(Payload::SwUpdateCmd cmd, int chunkNo, const QByteArray& data)
{
    m_sendCmd = cmd;
    emit sendCmdChanged();
    // Counted up before the payload is built, so the first command carries 1 and 0 means that none
    // was sent. Listeners to sendCmdChanged still see the previous id.
    ++m_sendTransactionId;
    emit sendTransactionIdChanged();

    auto payload = std::make_unique<Payload::SwUpdateCommand>();
    payload->cmd().setValue(cmd);
    payload->transactionId().setValue(quint32(m_sendTransactionId));
    payload->chunkNo().setValue(quint32(chunkNo));
    payload->chunkData().setValue(data);
    send(std::move(payload));
}

void EspSwUpdateDriver::sendCmd(Payload::SwUpdateCmd cmd)
{
    sendCommand(cmd, 0, QByteArray());
}

void EspSwUpdateDriver::sendChunk(int chunkNo, const QByteArray& data)
{
    sendCommand(Payload::SwUpdateCmd::Data, chunkNo, data);
}

void EspSwUpdateDriver::setValid(bool valid)
{
    if (Runel::storeChanged(m_valid, valid))
        emit validChanged(valid);
}

void EspSwUpdateDriver::processMessageFrame(const MessageFrame& frame)
{
    const auto* status = acceptPayload<Payload::SwUpdateStatus>(frame);
    if (!status)
        return;
    m_statusCmd = status->cmd().value();
    m_statusTransactionId = int(status->transactionId().value());
    m_statusSuccess = status->success().value();
    // Cutting at the first NUL keeps any filler bytes behind the text out of the string.
    m_statusSwVersion = QString::fromUtf8(upToFirstNul(status->swVersionNo().value()));
    // Set after the other fields, so a listener to validChanged already reads the new status.
    setValid(status->valid().value());
    emit statusReceived();
    ackFrame(frame);
}

void EspSwUpdateDriver::processAlive(bool alive)
{
    if (!alive)
        setValid(false);
}
