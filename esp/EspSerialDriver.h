#pragma once

#include "BurstLog.h"
#include "ZyrProtocol.h"

#include <QElapsedTimer>
#include <QSerialPort>
#include <QTimer>

#include <deque>
#include <memory>

class QSocketNotifier;

// Byte end of the link to the ESP32 driver board: opens the UART, feeds received bytes
// to the frame parser, hands every parsed frame to processMessageFrame() and writes
// frames. Acknowledgements, retries and addressing live in EspProtocolStack.
class EspSerialDriver : public QSerialPort
{
    Q_OBJECT

public:
    static constexpr qint32 LinkBaudRate = 921600;
    // A partial frame is dropped when its rest does not follow within this time.
    static constexpr int DefaultDataTimeoutMs = 200;
    // While the device is gone, it is tried again this often.
    static constexpr int DefaultReopenIntervalMs = 1000;

    // Frames that wait for the line go in this order: the link's own frames (answers,
    // supervision, the MCU tunnel, motor commands) before web answers and transfer chunks.
    enum class Lane { Link = 0, Web = 1 };
    // Web frames are only handed to the line while what it holds takes at most this long
    // to go out, so that a link frame never queues behind much web traffic in the UART.
    static constexpr int WebLeadMs = 10;

    explicit EspSerialDriver(QObject* parent = nullptr);
    ~EspSerialDriver() override;

    // A port that does not open, or whose device goes away later, is tried again every
    // reopen interval until it opens or closePort() is called.
    bool openPort(const QString& portName);
    // Reopens the port last named.
    bool openPort();
    void closePort();

    void setReopenInterval(int ms) { m_reopenTimer.setInterval(ms); }

    bool isFailed() const { return m_failed; }
    void setFailed(bool failed);

    void setDataTimeout(int ms);
    int dataTimeout() const { return m_dataTimer.interval(); }
    // Runs only while received bytes wait for the rest of their frame.
    bool isDataTimerActive() const { return m_dataTimer.isActive(); }

    // Receive hook. The frame lives in the parser and is valid only during the call.
    virtual void processMessageFrame(const ZyrProtocol::MessageFrame& frame,
                                     ZyrProtocol::Deserializer::ParseResult result);
    // Builds a frame around payload, writes it and destroys it.
    virtual bool sendMessageFrame(ZyrProtocol::DriverId driverId, quint32 msgCounter, quint8 repeatCounter,
                                  std::unique_ptr<ZyrProtocol::Payload::MessagePayload> payload);
    // Writes one frame; the frame stays the caller's. A line that takes no more bytes now
    // is no error: the frame waits, in order, and goes as the line drains.
    virtual bool sendMessageFrame(ZyrProtocol::MessageFrame* frame);

    static Lane laneOf(const ZyrProtocol::MessageFrame& frame);
    // Bytes of frames that wait for the line, not yet handed to the device.
    qint64 waitingBytes(Lane lane) const { return m_waitingBytes[int(lane)]; }
    qint64 waitingBytes() const { return m_waitingBytes[0] + m_waitingBytes[1] + m_partial.size(); }
    // After a send that returned true: the time until the frame's last byte has left, or -1
    // while the frame waits (frameWentOut() with lastFrameSeq() follows then).
    int lastFrameLeavesInMs() const { return m_lastLeavesInMs; }
    quint64 lastFrameSeq() const { return m_lastSeq; }
    // A web frame handed over now would go to the device at once, ahead of nothing.
    bool isReadyForWeb() const;
    // Asks for webLaneDrained() once the line is ready for a web frame.
    void requestWebRoom();
    // Frames of this payload type that wait for the line, not yet handed to the device.
    int waitingCount(ZyrProtocol::Payload::PayloadType type) const;

    // What waits for the line and what wakes it, for a test that finds frames stuck.
    QString lineState() const;

    // Handles what the peer already sent but the event loop has not read yet, so that a
    // reply that came in during a stall counts before anything is sent again.
    void readWaitingInput();

signals:
    void failedChanged(bool bFailed);

protected:
    // True while received frames are handed out: more of them may be read but not parsed yet.
    bool isReceiving() const { return m_inPass; }
    // Called when a receive pass has handed out everything it read.
    virtual void receivePassEnded() { }
    // The frame of that send (lastFrameSeq()) that had to wait has been handed to the
    // device, or was dropped with the port (leavesInMs 0); leavesInMs estimates when its
    // last byte is on the wire.
    virtual void frameWentOut(quint64, int) { }
    // Waiting web frames went out, or the line became ready for web frames asked for.
    virtual void webLaneDrained() { }

public slots:
    void processReadyRead();
    void processDataTimeout();

private slots:
    void processError(QSerialPort::SerialPortError error);
    void processReopenTimeout();

private:
    bool openDevice(const QString& portName, bool logFailure);
    void closeDevice();

    struct WaitingFrame
    {
        ZyrProtocol::Payload::PayloadType type;
        quint64 seq;
        QByteArray bytes;
    };
    // Writes what the line takes at once; returns how much that was, -1 when the device is lost.
    qint64 writeStraight(const char* data, qint64 size);
    // Hands waiting frames to the device while it takes them.
    void writeWaiting();
    bool mayWriteWeb() const;
    // Notes bytes handed to the device; returns when the last of them leaves, from now.
    int noteWritten(qint64 bytes);
    void dropWaiting();
    // Tells the sender that a frame went out; the frame being sent learns it from its send.
    void reportWentOut(quint64 seq, int leavesInMs);
    void deviceLost(const QString& reason);
    bool isDeviceGone() const;
    QByteArray takeReceived();
    bool parsePass();
    bool skipDamagedFrameStart();
    void readAndParse();

    QTimer m_dataTimer;
    QTimer m_reopenTimer;
    // Whether the port should be open: set by openPort(), cleared by closePort().
    bool m_wanted = false;
    // The port as named to openPort(); portName() is the device opened for it.
    QString m_port;
    ZyrProtocol::Serializer m_serializer;
    ZyrProtocol::Deserializer m_deserializer;
    bool m_failed = true;
    // The parser's frame is handed out by reference, so a pass must never start while
    // another one runs (a receiver that spins the event loop); the outer pass catches up.
    bool m_inPass = false;
    bool m_passPending = false;

    // The rest of a frame whose start is on the line already: nothing may come between.
    QByteArray m_partial;
    quint64 m_partialSeq = 0;
    bool m_partialReported = true;
    quint64 m_seq = 0;
    // The frame of the send running now, 0 outside a send.
    quint64 m_sendingSeq = 0;
    std::deque<WaitingFrame> m_waiting[2];
    qint64 m_waitingBytes[2] = { 0, 0 };
    std::unique_ptr<QSocketNotifier> m_writeNotifier;
    QElapsedTimer m_lineClock;
    // When the line will have sent all bytes handed to it, on m_lineClock, in ms.
    double m_lineFreeAtMs = 0.0;
    int m_lastLeavesInMs = 0;
    quint64 m_lastSeq = 0;
    QTimer m_webLeadTimer;
    bool m_webRoomWanted = false;
    // Passing port errors come in bursts under load.
    Runel::BurstLog m_passingErrors;
};
