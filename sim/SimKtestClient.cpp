#include "SimKtestClient.h"

#include "SimMcu.h"
#include "UpppFields.h"
#include "UpppLevel3Msg.h"

namespace {

// The device information's texts, zero-padded to 30, 10, 5 and 5 bytes. A text that fills
// its field may go on: what the message has beyond 50 bytes belongs to such texts, each
// running up to the next zero byte. (The message cannot tell where a long text ends when
// the text after it fills its field too.)
QStringList deviceInfoTexts(const QByteArray& payload)
{
    QStringList texts;
    int surplus = payload.size() - SimMcu::KtestDeviceInfoSize;
    int offset = 0;
    for (const int size : { 30, 10, 5, 5 }) {
        QByteArray text = UpppFields::textAt(payload, offset, size);
        offset += size;
        if (text.size() == size) {
            while (surplus > 0 && offset < payload.size() && payload.at(offset) != '\0') {
                text.append(payload.at(offset++));
                --surplus;
            }
        }
        texts.append(QString::fromLatin1(text));
    }
    return texts;
}

} // namespace

SimKtestClient::SimKtestClient(SimMcu* mcu, QObject* parent)
    : QObject(parent)
    , m_mcu(mcu)
{
    m_mcu->setTestClient(true);
    connect(m_mcu, &SimMcu::frameReceived, this, &SimKtestClient::processFrame);
    connect(m_mcu, &UpppLevel3::messageInProgressFinished, this, &SimKtestClient::processFinished);
}

QByteArray SimKtestClient::userDialogPayload(const QString& text)
{
    return UpppFields::padded(text.toUtf8(), 200);
}

void SimKtestClient::sendTestStep(int step)
{
    sendMessage(SimMcu::KtestStep, QByteArray(1, char(step)));
}

void SimKtestClient::sendUserDialog(const QString& text)
{
    sendMessage(SimMcu::KtestUserDialog, userDialogPayload(text));
}

void SimKtestClient::sendMoveAgsa(quint16 targetDddValue)
{
    sendMessage(SimMcu::KtestMoveAgsa, UpppFields::u16Bytes(targetDddValue));
}

void SimKtestClient::sendMoveManual(quint16 targetDddValue)
{
    sendMessage(SimMcu::KtestMoveManual, UpppFields::u16Bytes(targetDddValue));
}

void SimKtestClient::sendMessage(int msgType, const QByteArray& payload)
{
    UpppLevel3Msg msg;
    msg.setMsgType(msgType);
    msg << payload;
    // One transmission: a step the station does not serve stays unanswered, and the
    // client decides itself whether to send it again.
    msg.setRepeatSend(false);
    m_pending[msgType] += 1;
    m_mcu->queueMessage(msg);
}

void SimKtestClient::processFrame(int msgType, int transactionId, const QByteArray& payload)
{
    switch (msgType) {
    case UpppLevel3::MsgTypeAck:
        m_answers.insert(transactionId, Ack);
        return;
    case UpppLevel3::MsgTypeNack:
        m_answers.insert(transactionId, payload.isEmpty() ? NoAnswer : int(quint8(payload.at(0))));
        return;
    case SimMcu::KtestResult:
        if (payload.size() == SimMcu::KtestResultSize)
            emit resultReceived(payload.at(0) != 0);
        return;
    case SimMcu::KtestDeviceInfo:
        if (payload.size() >= SimMcu::KtestDeviceInfoSize) {
            const QStringList texts = deviceInfoTexts(payload);
            emit deviceInfoReceived(texts.at(0), texts.at(1), texts.at(2), texts.at(3));
        }
        return;
    case SimMcu::KtestDddValue:
        if (payload.size() == SimMcu::KtestDddValueSize)
            emit dddValueReceived(UpppFields::u16At(payload, 0), payload.at(2) != 0, payload.at(3) != 0);
        return;
    default:
        return;
    }
}

void SimKtestClient::processFinished(int msgType, uchar transactionId, bool success)
{
    const int answer = m_answers.value(transactionId, NoAnswer);
    m_answers.remove(transactionId);
    // The MCU's own status and data messages are not the client's business.
    auto pending = m_pending.find(msgType);
    if (pending == m_pending.end() || pending.value() == 0)
        return;
    pending.value() -= 1;
    emit answered(msgType, success ? int(Ack) : answer);
}
