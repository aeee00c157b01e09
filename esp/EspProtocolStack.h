#pragma once

#include "EspReceivedHistory.h"
#include "EspSerialDriver.h"

#include <QElapsedTimer>
#include <array>
#include <QTimer>
#include <QVector>

#include <memory>
#include <vector>

class EspDeviceDriver;

// Link layer to the ESP32 driver board: Ping/Pong liveness, a send queue that repeats
// frames until they are acknowledged, Nack of frames with a bad CRC and dispatch of every
// other frame to the device driver registered for its driver id.
class EspProtocolStack : public EspSerialDriver
{
    Q_OBJECT

public:
    static constexpr int DefaultPingIntervalMs = 500;
    static constexpr int DefaultAliveTimeoutMs = 1600;
    static constexpr int DefaultAliveDelayMs = 500;
    static constexpr int DefaultQueueIntervalMs = 50;
    static constexpr int DefaultRepeatDelayMs = 50;
    static constexpr int MaxTransmissions = ZyrProtocol::MaxTransmissions;
    // For runs on a loaded PC that are not about the link's own supervision (tests): a
    // stalled machine neither gives up a frame whose Ack is late nor declares the link dead.
    static constexpr int LoadProofRepeatDelayMs = 1000;
    static constexpr int LoadProofAliveTimeoutMs = 20000;
    // Web answers and transfer chunks that may wait for the line, in bytes: about a fifth
    // of a second of the line. What comes beyond is refused by the web side as busy.
    static constexpr int DefaultWebBacklogBytes = 16384;

    explicit EspProtocolStack(QObject* parent = nullptr);
    ~EspProtocolStack() override;

    // Replaces any driver registered under the same id; null is ignored.
    void registerDriver(EspDeviceDriver* driver);
    // Removes driver if it is the one registered under its id.
    void unregisterDriver(EspDeviceDriver* driver);
    EspDeviceDriver* registeredDriver(ZyrProtocol::DriverId driverId) const
    {
        return m_drivers[static_cast<quint8>(driverId)];
    }

    // False when the port is closed, or the link is not alive and the payload is neither a
    // Ping nor a web answer; the payload is dropped then. A web answer waits for the link.
    bool queueMessageFrame(ZyrProtocol::DriverId driverId, quint32 msgCounter, quint8 repeatCounter,
                           std::unique_ptr<ZyrProtocol::Payload::MessagePayload> payload);
    quint32 incMsgCounter() { return ++m_msgCounter; }
    bool isAlive() const { return m_alive; }
    int queuedFrameCount() const;
    // The send queue and the line, for a test that finds frames stuck.
    QString queueState() const;
    // Bytes of web frames that wait for their first transmission.
    qint64 webBacklogBytes() const { return m_webHeldBytes + waitingBytes(Lane::Web); }
    bool isWebBacklogFull() const { return webBacklogBytes() >= m_webBacklogLimit; }
    void setWebBacklogLimit(int bytes) { m_webBacklogLimit = bytes; }
    int webBacklogLimit() const { return m_webBacklogLimit; }

    // Timings; the defaults are the link's own.
    void setPingInterval(int ms) { m_pingTimer.setInterval(ms); }
    void setAliveTimeout(int ms) { m_aliveTimer.setInterval(ms); }
    void setAliveDelay(int ms) { m_aliveDelayTimer.setInterval(ms); }
    void setQueueInterval(int ms) { m_queueTimer.setInterval(ms); }
    // Runs only while frames wait in the queue.
    bool isQueueTimerActive() const { return m_queueTimer.isActive(); }
    void setRepeatDelay(int ms) { m_repeatDelayMs = ms; }
    // A board frame taken once that comes again within this time is a repeat: answered
    // again, not handed on twice (the rule both ends keep, ZyrProtocol::repeatWindowMs()).
    void setRepeatWindow(int ms) { m_repeatWindowMs = ms; }
    int repeatWindowMs() const;
    // Board frames remembered for that (EspReceivedHistory).
    int receivedHistoryBound() const { return m_history.bound(); }
    qint64 receivedHistoryByteBound() const { return m_history.byteBound(); }
    int receivedHistorySize() const { return m_history.size(); }

    void processMessageFrame(const ZyrProtocol::MessageFrame& frame,
                             ZyrProtocol::Deserializer::ParseResult result) override;

signals:
    void aliveChanged(bool bAlive);

protected:
    void receivePassEnded() override;
    void frameWentOut(quint64 seq, int leavesInMs) override;
    void webLaneDrained() override;
    // A queued frame was acknowledged and removed.
    virtual void frameAcked(quint32 msgCounter);
    // A queued frame was given up.
    virtual void frameNacked(quint32 msgCounter, ZyrProtocol::Payload::Nack::NackReason reason);

private slots:
    void processAliveTimeout();
    void processPingTimeout();
    void processTimeoutQueueObserver();
    void delayedAliveChanged();
    void processAliveChanged(bool bAlive);

private:
    struct QueueEntry
    {
        qint64 dueMs = 0;
        // Null once removed during a queue pass.
        std::unique_ptr<ZyrProtocol::MessageFrame> frame;
        // Its bytes wait for the line; its repeat time starts when they have gone.
        bool onLine = false;
        // The serial driver's number of the transmission that waits.
        quint64 seq = 0;
        // A web frame not yet handed to the line, counted in m_webHeldBytes.
        bool webHeld = false;
        // Links lost before it was queued.
        quint32 linkLosses = 0;
    };
    void setAlive(bool alive);
    // Ack, Nack, Ping and broadcasts go out once.
    static bool isRepeated(const ZyrProtocol::MessageFrame& frame);
    bool isRepeatDue(const QueueEntry& entry, qint64 now) const;
    void queuePass();
    int findQueued(ZyrProtocol::DriverId driverId, quint32 msgCounter) const;
    void removeQueued(std::size_t index);
    void releaseWebHeld(QueueEntry& entry);
    void giveUp(std::size_t index);
    // Commands from before the link was lost would reach the board after the link-up's
    // own, which restore its state: they are given up.
    void giveUpFromBeforeTheLoss();
    // A frame's first transmission carries a later counter than any before it: one that
    // waited behind frames with later counters takes the next.
    void stampCounter(ZyrProtocol::MessageFrame& frame);
    void dispatch(const ZyrProtocol::MessageFrame& frame);
    // An answer to a web request: it waits while the link is down instead of being lost,
    // as the request was acknowledged.
    static bool waitsForLink(const ZyrProtocol::MessageFrame& frame);

    bool m_alive = false;
    quint32 m_linkLosses = 0;
    quint32 m_msgCounter = 0;
    // The latest counter of a first transmission so far.
    quint32 m_lastWireCounter = 0;
    // Indexed by driver id; not owned.
    std::array<EspDeviceDriver*, 256> m_drivers{};
    std::vector<QueueEntry> m_queue;
    EspReceivedHistory m_history;
    int m_repeatWindowMs = 0;
    EspReceivedHistory::Entry* m_dispatching = nullptr;
    QElapsedTimer m_clock;
    int m_repeatDelayMs = DefaultRepeatDelayMs;
    qint64 m_webHeldBytes = 0;
    int m_webBacklogLimit = DefaultWebBacklogBytes;
    bool m_inQueuePass = false;
    bool m_queuePassPending = false;
    // Repeats held back until the frames being received are all handed out.
    bool m_repeatsHeld = false;
    QTimer m_pingTimer;
    QTimer m_aliveTimer;
    QTimer m_aliveDelayTimer;
    QTimer m_queueTimer;
};
