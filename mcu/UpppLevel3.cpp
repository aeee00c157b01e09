/*
 * Carries one message at a time from the queue to its outcome. queueMessage() numbers and stores
 * it, processQueuedMessage() picks the next one, and retryMessageInProgress() does the first
 * transmission as well as the repetitions. A matching ACK or NACK, a time-out or close() ends or
 * repeats it, and messageInProgressFinished() then starts the following message through the
 * connection made in the constructor. Signals and sends can re-enter these methods, so
 * m_inProgress, the timer and the queue are brought up to date first.
 */
#include "UpppLevel3.h"

#include "McuLog.h"

#include <memory>

UpppLevel3::UpppLevel3(QObject* parent)
    : UpppCore(parent)
{
    m_replyTimer.setSingleShot(true);
    m_replyTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_replyTimer, &QTimer::timeout, this, &UpppLevel3::processReplyTimeout);
    // First receiver of the finish signal: the next message is under way before
    // anyone else hears of the outcome.
    connect(this, &UpppLevel3::messageInProgressFinished, this, &UpppLevel3::processQueuedMessage);
}

UpppLevel3::~UpppLevel3()
{
    m_replyTimer.stop();
}

void UpppLevel3::queueMessage(const UpppLevel3Msg& msg)
{
    // The queue owns this copy, so the caller's message keeps its own id and may go away. If
    // nothing is in flight, sending and even the outcome can happen inside this call.
    auto copy = std::make_unique<UpppLevel3Msg>(msg);
    ++m_transactionCounter;
    copy->setTransactionId(m_transactionCounter);
    m_sendQueue.push_back(std::move(copy));
    processQueuedMessage();
}

void UpppLevel3::processQueuedMessage()
{
    if (m_inProgress || m_sendQueue.empty())
        return;

    // The newest urgent message, else the oldest.
    std::size_t index = 0;
    // No break on a match: with normal, urgent A, normal, urgent B queued, B goes first, then A,
    // then the two normal ones in order.
    for (std::size_t i = 0; i < m_sendQueue.size(); ++i) {
        if (m_sendQueue[i]->prioIndex() >= UpppLevel3Msg::PrioUrgent)
            index = i;
    }
    std::unique_ptr<UpppLevel3Msg> msg = std::move(m_sendQueue[index]);
    m_sendQueue.erase(m_sendQueue.begin() + std::ptrdiff_t(index));

    if (!isOpen()) {
        // Dropping it silently would leave its sender waiting for an outcome forever.
        if (debugLevel() > 0)
            qCWarning(lcMcu).noquote()
                << "UpppLevel3::processQueuedMessage() interface closed, message dropped, msgType=" << msg->msgType();
        // The emit calls this method again through the constructor's connection, so a closed
        // interface drains the whole queue.
        emit messageInProgressFinished(msg->msgType(), msg->transactionId(), false);
        return;
    }
    sendMessage(*msg);
}

int UpppLevel3::sendMessage(const UpppLevel3Msg& msg)
{
    if (!isOpen())
        return SendNotOpen;
    if (m_inProgress)
        return SendBusy;
    // SendStarted only says the message was taken; a refusal for lack of a grant is signalled
    // before this returns. The transaction id is used as given.
    m_inProgress = true;
    m_msgInProgress = msg;
    m_msgInProgress.setRetryCnt(0);
    retryMessageInProgress();
    return SendStarted;
}

void UpppLevel3::retryMessageInProgress()
{
    if (!m_inProgress)
        return;

    const int type = m_msgInProgress.msgType();
    if (type == MsgTypeStatus || type == MsgTypeAck || type == MsgTypeNack || m_replyGranted) {
        // The count covers transmissions, the first included: a maximum of 3 gives three sends,
        // and the next call fails the message. Without repeatSend() it jumps to the maximum, so
        // the next time-out ends it.
        if (m_msgInProgress.retryCnt() < m_msgInProgress.maxRetryCnt()) {
            if (m_msgInProgress.repeatSend())
                m_msgInProgress.incRetryCnt();
            else
                m_msgInProgress.setRetryCnt(m_msgInProgress.maxRetryCnt());
            // Started before sending, because an ACK inside the send stops the timer; started
            // later it would run for a finished message. A time-out of 100 with a minimum of 250
            // waits 250 ms.
            m_replyTimer.start(qMax(m_msgInProgress.timeout(), m_minReplyTimeoutMs));
            // The answer may arrive inside this call and start the next message.
            const UpppLevel3Msg msg(m_msgInProgress);
            // A failed send does not end the message; the timer runs and the next time-out tries
            // again or gives up.
            if (!sendCoreMessage(msg))
                qCWarning(lcMcu) << "UpppLevel3::retryMessageInProgress() can't send message";
        } else {
            finishMessageInProgress(false);
        }
    } else {
        if (debugLevel() > 1)
            m_msgInProgress.dump("UpppLevel3::retryMessageInProgress() Try Send");
        if (debugLevel() > 0)
            qCWarning(lcMcu) << "UpppLevel3::retryMessageInProgress() message skipped - not granted to be sent";
        finishMessageInProgress(false);
    }
}

void UpppLevel3::finishMessageInProgress(bool success)
{
    m_inProgress = false;
    emit messageInProgressFinished(m_msgInProgress.msgType(), m_msgInProgress.transactionId(), success);
}

void UpppLevel3::processReplyTimeout()
{
    retryMessageInProgress();
}

void UpppLevel3::processAckNack()
{
    if (!m_inProgress) {
        qCWarning(lcMcu) << "UpppLevel3::processAckNack(): no message in progress";
        return;
    }
    // An answer to an earlier message may come late; it is ignored and the reply timer goes on.
    if (m_lastAckNack.transactionId() != m_msgInProgress.transactionId()) {
        qCWarning(lcMcu) << "UpppLevel3::processAckNack(): transactionId not matching to in-progress";
        return;
    }
    m_replyTimer.stop();

    if (m_lastAckNack.msgType() == MsgTypeAck) {
        m_inProgress = false;
        if (debugLevel() > 3)
            qCDebug(lcMcu).noquote() << "UpppMcu::processAckNack()"
                                     << QString("transactionId=%1").arg(m_lastAckNack.transactionId(), 0, 16) << "Ack";
        // A receiver of the status acknowledgement may already queue and start the next message.
        const int type = m_msgInProgress.msgType();
        const quint8 transactionId = m_msgInProgress.transactionId();
        if (type == MsgTypeStatus)
            emit statusMsgAcknowledged();
        emit messageInProgressFinished(type, transactionId, true);
        return;
    }

    if (m_lastAckNack.payload().size() == 1) {
        const int reason = static_cast<quint8>(m_lastAckNack.payload().at(0));
        qCWarning(lcMcu).noquote() << "UpppLevel3::processAckNack(): Nack reason=" << reason;
        // Repeats at once and uses up one transmission, as a time-out does; with none left the
        // message fails.
        if (reason == NackRetry)
            retryMessageInProgress();
        else
            finishMessageInProgress(false);
    } else {
        qCWarning(lcMcu) << "UpppLevel3::processAckNack(): Nack with illegal message size";
        finishMessageInProgress(false);
    }
}

bool UpppLevel3::sendAck(quint8 transactionId)
{
    if (debugLevel() > 3)
        qCDebug(lcMcu).noquote() << "UpppMcu::sendAck()" << QString("u8TransactionId=%1").arg(transactionId, 0, 16);
    UpppCoreMsg msg;
    msg.setMsgType(MsgTypeAck);
    msg.setTransactionId(transactionId);
    return sendCoreMessage(msg);
}

bool UpppLevel3::sendNack(int transactionId, int reason)
{
    if (debugLevel() > 3)
        qCDebug(lcMcu).noquote() << "UpppMcu::sendNack()" << QString("nTransactionId=%1").arg(transactionId, 0, 16)
                                 << QString("nReason=%1").arg(reason);
    UpppCoreMsg msg;
    msg.setMsgType(MsgTypeNack);
    msg.setTransactionId(static_cast<quint8>(transactionId));
    // Reason 4 for id 7 gives the frame 5a a5 02 07 01 00 04 plus CRC.
    msg << static_cast<quint8>(reason);
    return sendCoreMessage(msg);
}

void UpppLevel3::close()
{
    m_replyTimer.stop();
    // Closed before the signals, so a message queued by a receiver fails instead of being sent.
    UpppCore::close();

    // Every message still waiting gets its failure, so no sender waits forever.
    const bool hadInProgress = m_inProgress;
    m_inProgress = false;
    const UpppLevel3Msg inFlight(m_msgInProgress);
    std::deque<std::unique_ptr<UpppLevel3Msg>> dropped;
    // Swapped out so that the first signal finds an empty queue and each message is failed once,
    // here.
    dropped.swap(m_sendQueue);

    if (hadInProgress)
        emit messageInProgressFinished(inFlight.msgType(), inFlight.transactionId(), false);
    for (const std::unique_ptr<UpppLevel3Msg>& msg : dropped)
        emit messageInProgressFinished(msg->msgType(), msg->transactionId(), false);
}

void UpppLevel3::processMessage(const UpppCoreMsg& msg)
{
    switch (msg.msgType()) {
    case MsgTypeAck:
    case MsgTypeNack:
        m_lastAckNack = msg;
        processAckNack();
        break;
    case MsgTypeRequest:
        processRequest(msg);
        break;
    default:
        processLevel3Message(msg);
        break;
    }
}

void UpppLevel3::processRequest(const UpppCoreMsg& msg)
{
    // Without a grant the request gets neither ACK nor NACK.
    if (!m_replyGranted)
        return;
    if (msg.payload().size() != 1) {
        sendNack(msg.transactionId(), NackInvalidPayloadLength);
        return;
    }
    const int requestedType = static_cast<quint8>(msg.payload().at(0));
    if (debugLevel() > 3)
        qCDebug(lcMcu).noquote() << "UpppMcu::processRequest()"
                                 << QString("transactionId=%1").arg(msg.transactionId(), 0, 16)
                                 << QString("nRequestMsgType=%1").arg(requestedType);
    // The ACK goes out before the signal, ahead of any frame a receiver sends in reply.
    sendAck(msg.transactionId());
    emit requestReceived(msg.transactionId(), requestedType);
}

void UpppLevel3::processLevel3Message(const UpppCoreMsg& msg)
{
    // Drops the message without an answer; an override that wants one sent has to call sendAck()
    // or sendNack().
    Q_UNUSED(msg)
}
