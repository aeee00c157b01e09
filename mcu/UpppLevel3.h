#pragma once

#include "UpppCore.h"
#include "UpppLevel3Msg.h"

#include <QTimer>

#include <deque>
#include <memory>

// Reliable exchange on top of the frame layer: one message in flight waiting for its
// ACK/NACK, repetition after a time-out, a send queue with a simple priority rule, and
// acknowledgement of the peer's requests.
//
// Every queued message ends in exactly one messageInProgressFinished(): true when
// acknowledged; false after a NACK other than "retry", when its transmissions are used
// up, when it may not be sent (type 3 and above while replies are not granted), when the
// interface is closed, and for the message in flight and every queued message at close().
// The next queued message is already started when other receivers see the signal.
class UpppLevel3 : public UpppCore
{
    Q_OBJECT

public:
    enum MsgType {
        MsgTypeStatus = 0,
        MsgTypeAck = 1,
        MsgTypeNack = 2,
        MsgTypeRequest = 3,
    };

    // The one payload byte of a NACK frame.
    enum NackReason {
        NackInvalidBoardType = 1,
        NackRetry = 2,
        NackInvalidMsgType = 3,
        NackInvalidPayloadLength = 4,
        NackUnsupportedMsg = 5,
        NackInvalidTestStep = 99,
    };

    // Results of sendMessage().
    enum SendResult {
        SendStarted = 0,
        SendBusy = 3,
        SendNotOpen = 5,
    };

    explicit UpppLevel3(QObject* parent = nullptr);
    ~UpppLevel3() override;

    // Numbers a copy with the next transaction id (1 first, 0 after 255) and queues it.
    void queueMessage(const UpppLevel3Msg& msg);
    int sendMessage(const UpppLevel3Msg& msg);

    // Sent at once: no queue, no retry.
    bool sendAck(quint8 transactionId);
    bool sendNack(int transactionId, int reason);

    // The least time a message waits for its answer, whatever its own time-out says.
    void setMinReplyTimeout(int ms) { m_minReplyTimeoutMs = ms; }
    void setReplyGranted(bool granted) { m_replyGranted = granted; }
    bool replyGranted() const { return m_replyGranted; }
    bool isServerMsgInProgress() const { return m_inProgress; }
    int queuedMessageCount() const { return int(m_sendQueue.size()); }

    void close() override;

signals:
    void requestReceived(int nTransactionId, int nRequestMsgType);
    void messageInProgressFinished(int nMsgType, uchar u8TransactionId, bool bSuccess);
    void statusMsgAcknowledged();

public slots:
    void processReplyTimeout();
    void processAckNack();
    void retryMessageInProgress();
    void processQueuedMessage();

protected:
    void processMessage(const UpppCoreMsg& msg) override;
    // Every received message that is not an ACK, NACK or request.
    virtual void processLevel3Message(const UpppCoreMsg& msg);

private:
    void processRequest(const UpppCoreMsg& msg);
    void finishMessageInProgress(bool success);

    quint8 m_transactionCounter = 0;
    bool m_inProgress = false;
    UpppLevel3Msg m_msgInProgress;
    UpppCoreMsg m_lastAckNack;
    QTimer m_replyTimer;
    bool m_replyGranted = false;
    int m_minReplyTimeoutMs = 0;
    std::deque<std::unique_ptr<UpppLevel3Msg>> m_sendQueue;
};
