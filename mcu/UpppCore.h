#pragma once

#include "CcittCrc16.h"
#include "UpppCoreMsg.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QSerialPort>
#include <QTimer>

// UPPP frame layer: writes frames and parses the incoming byte stream one byte at a
// time. Runs on a serial port of its own or in stream mode, where frames leave through
// streamOutput() and received bytes come in through inputFromStream(); in this system
// the stream travels inside the ESP link.
//
// logMessage() reports every frame sent ("HmiMcu/msg"), every good frame received
// ("McuHmi/msg") and every discarded byte run ("McuHmi/err.preamble", "err.length",
// "err.crc", "err.timeout", "trash.data", "trash.500"); each received byte is reported
// exactly once.
class UpppCore : public QSerialPort
{
    Q_OBJECT

public:
    static constexpr int MaxPayloadLength = 512;
    static constexpr int DefaultFrameTimeoutMs = 200;
    // Junk collected outside frames is reported in runs of this size.
    static constexpr int TrashReportSize = 500;

    explicit UpppCore(QObject* parent = nullptr);
    ~UpppCore() override;

    bool isOpen() const;
    void openStreamInterface();
    void close() override;

    bool outputToStream(const QByteArray& bytes);
    void inputFromStream(const QByteArray& bytes);

    bool sendCoreMessage(const UpppCoreMsg& msg);

    void setDebugLevel(int level) { m_debugLevel = level; }
    int debugLevel() const { return m_debugLevel; }

    // A frame must be complete within this time after its first preamble byte.
    void setFrameTimeout(int ms) { m_frameTimeoutMs = ms; }
    int frameTimeout() const { return m_frameTimeoutMs; }

    bool isStreamMode() const { return m_streamMode; }

signals:
    void streamOutput(QByteArray data);
    void logMessage(QString strPrompt, QString strData);

public slots:
    void processReadyRead();
    void processMsgTimeout();

protected:
    // One complete frame with a correct CRC.
    virtual void processMessage(const UpppCoreMsg& msg);

private:
    enum ParserState {
        WaitPreamble1 = 0,
        WaitPreamble2,
        WaitType,
        WaitTransactionId,
        WaitLengthLow,
        WaitLengthHigh,
        WaitPayload,
        WaitCrcLow,
        WaitCrcHigh,
    };

    void parseByte(quint8 byte);
    void reportJunk(const QString& reason);
    void stopFrameTimer();

    int m_debugLevel = 0;
    bool m_streamMode = false;
    ParserState m_parserState = WaitPreamble1;
    QByteArray m_rawRecord;
    QTimer m_frameTimer;
    // The timer event may come after late bytes when the event loop was busy; the
    // monotonic clock decides whether the frame is still within its time.
    QElapsedTimer m_frameClock;
    int m_frameTimeoutMs = DefaultFrameTimeoutMs;
    CcittCrc16 m_crc;
    UpppCoreMsg m_msg;
    quint16 m_length = 0;
    int m_payloadCount = 0;
    quint16 m_receivedCrc = 0;
};
