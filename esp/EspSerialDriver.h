#pragma once

#include "ZyrProtocol.h"

#include <QSerialPort>
#include <QTimer>

#include <memory>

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
    // Writes one frame; the frame stays the caller's.
    virtual bool sendMessageFrame(ZyrProtocol::MessageFrame* frame);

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

public slots:
    void processReadyRead();
    void processDataTimeout();

private slots:
    void processError(QSerialPort::SerialPortError error);
    void processReopenTimeout();

private:
    bool openDevice(const QString& portName, bool logFailure);
    void closeDevice();

    // Writes what the line takes at once; returns how much that was.
    qint64 writeStraight(const QByteArray& bytes);
    QByteArray takeReceived();
    bool parsePass();
    bool skipDamagedFrameStart();
    void readAndParse();

    QTimer m_dataTimer;
    QTimer m_reopenTimer;
    // Whether the port should be open: set by openPort(), cleared by closePort().
    bool m_wanted = false;
    ZyrProtocol::Serializer m_serializer;
    ZyrProtocol::Deserializer m_deserializer;
    bool m_failed = true;
    // The parser's frame is handed out by reference, so a pass must never start while
    // another one runs (a receiver that spins the event loop); the outer pass catches up.
    bool m_inPass = false;
    bool m_passPending = false;
};
