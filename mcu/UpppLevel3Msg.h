#pragma once

#include "UpppCoreMsg.h"

// A UPPP message as the level-3 layer queues it: the frame content plus its
// time-out, retry and priority settings.
class UpppLevel3Msg : public UpppCoreMsg
{
    Q_OBJECT

public:
    enum PrioIndex {
        PrioNormal = 0,
        // 1 or more: overtakes normal messages in the send queue.
        PrioUrgent = 1,
    };
    Q_ENUM(PrioIndex)

    static constexpr int DefaultTimeoutMs = 500;
    static constexpr int DefaultMaxRetryCnt = 3;

    explicit UpppLevel3Msg(QObject* parent = nullptr);
    UpppLevel3Msg(const UpppLevel3Msg& other);
    UpppLevel3Msg& operator=(const UpppLevel3Msg& other);
    ~UpppLevel3Msg() override = default;

    // Wait for ACK/NACK after each transmission, in ms.
    int timeout() const { return m_timeout; }
    void setTimeout(int ms) { m_timeout = ms; }
    // False: one transmission only.
    bool repeatSend() const { return m_repeatSend; }
    void setRepeatSend(bool repeat) { m_repeatSend = repeat; }
    // Upper bound of retryCnt, i.e. the number of transmissions.
    int maxRetryCnt() const { return m_maxRetryCnt; }
    void setMaxRetryCnt(int count) { m_maxRetryCnt = count; }
    // Transmissions so far.
    int retryCnt() const { return m_retryCnt; }
    void setRetryCnt(int count) { m_retryCnt = count; }
    void incRetryCnt() { ++m_retryCnt; }
    PrioIndex prioIndex() const { return m_prioIndex; }
    void setPrioIndex(PrioIndex prio) { m_prioIndex = prio; }

private:
    int m_timeout = DefaultTimeoutMs;
    int m_maxRetryCnt = DefaultMaxRetryCnt;
    bool m_repeatSend = true;
    int m_retryCnt = 0;
    PrioIndex m_prioIndex = PrioNormal;
};
