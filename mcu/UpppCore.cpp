/*
 * Feeds received bytes, from the serial port or the stream, through one state machine that
 * rebuilds frames and passes those with a matching CRC to processMessage(). The bytes are also
 * collected in m_rawRecord, which reportJunk() logs and empties once a frame is complete or given
 * up. Frames to send are logged and then leave through outputToStream(). Handlers may close the
 * object or feed more bytes during a call, so the parser state is settled before a frame is handed
 * over.
 */
#include "UpppCore.h"

#include "McuLog.h"

UpppCore::UpppCore(QObject* parent)
    : QSerialPort(parent)
{
    m_frameTimer.setSingleShot(true);
    m_frameTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_frameTimer, &QTimer::timeout, this, &UpppCore::processMsgTimeout);
    connect(this, &QSerialPort::readyRead, this, &UpppCore::processReadyRead);
}

UpppCore::~UpppCore() = default;

bool UpppCore::isOpen() const
{
    // QIODevice::isOpen() is not virtual: a call through a base pointer sees only the serial port,
    // not stream mode.
    return m_streamMode || QSerialPort::isOpen();
}

void UpppCore::openStreamInterface()
{
    // The virtual close() resets the parser and lets a derived class fail its waiting messages
    // before the new stream starts.
    if (isOpen())
        close();
    m_streamMode = true;
}

void UpppCore::close()
{
    // m_rawRecord is kept: the bytes of a frame cut off here are reported as junk once more bytes
    // arrive.
    stopFrameTimer();
    m_parserState = WaitPreamble1;
    if (m_streamMode)
        m_streamMode = false;
    else if (QSerialPort::isOpen())
        QSerialPort::close();
}

bool UpppCore::outputToStream(const QByteArray& bytes)
{
    if (m_streamMode) {
        emit streamOutput(bytes);
        return true;
    }
    bool allWritten = true;
    for (const char c : bytes) {
        if (write(&c, 1) != 1)
            allWritten = false;
    }
    return allWritten;
}

void UpppCore::inputFromStream(const QByteArray& bytes)
{
    for (const char c : bytes) {
        // A handler may close the stack in the middle of the bytes.
        if (!m_streamMode)
            return;
        parseByte(static_cast<quint8>(c));
    }
}

bool UpppCore::sendCoreMessage(const UpppCoreMsg& msg)
{
    if (m_debugLevel > 1)
        msg.dump("Send/msg");
    // Logged before sending, because in stream mode the answer can arrive inside send() and would
    // otherwise appear ahead of its frame.
    emit logMessage("HmiMcu/msg", msg.debugString());
    return msg.send(*this);
}

void UpppCore::processReadyRead()
{
    // Checked anew for each byte, as the handler of a finished frame may close the port or switch
    // to stream mode.
    while (!m_streamMode && QSerialPort::isOpen() && bytesAvailable() > 0) {
        char c = 0;
        if (getChar(&c) != true)
            break;
        parseByte(static_cast<quint8>(c));
    }
}

void UpppCore::processMsgTimeout()
{
    stopFrameTimer();
    m_parserState = WaitPreamble1;
    reportJunk("err.timeout");
}

void UpppCore::processMessage(const UpppCoreMsg& msg)
{
    Q_UNUSED(msg)
    qCCritical(lcMcu) << "UpppCore::processMessage() not overloaded";
}

void UpppCore::stopFrameTimer()
{
    m_frameTimer.stop();
    m_frameClock.invalidate();
}

void UpppCore::reportJunk(const QString& reason)
{
    const QString data = UpppCoreMsg::debugData(m_rawRecord);
    emit logMessage(QString("McuHmi/%1").arg(reason), data);
    if (m_debugLevel > 1)
        qCDebug(lcMcu).noquote() << QString("Receive/%1").arg(reason) << data;
    m_rawRecord.clear();
}

void UpppCore::parseByte(quint8 byte)
{
    // A late byte ends the old frame first and is then parsed as a possible start of a new one.
    // With the default, 200 ms is still in time and 201 ms is not.
    if (m_parserState != WaitPreamble1 && m_frameClock.isValid() && m_frameClock.hasExpired(m_frameTimeoutMs)) {
        processMsgTimeout();
    }

    if (m_parserState == WaitPreamble1 && byte == UpppCoreMsg::Preamble1 && !m_rawRecord.isEmpty())
        reportJunk("trash.data");
    m_rawRecord.append(static_cast<char>(byte));

    switch (m_parserState) {
    case WaitPreamble1:
        if (byte == UpppCoreMsg::Preamble1) {
            m_frameTimer.start(m_frameTimeoutMs);
            m_frameClock.start();
            m_msg.clear();
            m_crc.init();
            m_crc << byte;
            m_parserState = WaitPreamble2;
        } else if (m_rawRecord.size() >= TrashReportSize) {
            reportJunk("trash.500");
        }
        break;

    case WaitPreamble2:
        if (byte == UpppCoreMsg::Preamble2) {
            m_crc << byte;
            m_parserState = WaitType;
        } else {
            stopFrameTimer();
            m_parserState = WaitPreamble1;
            qCWarning(lcMcu) << "messageParser() illegal preamble2 byte";
            reportJunk("err.preamble");
        }
        break;

    case WaitType:
        m_msg.setMsgType(byte);
        m_crc << byte;
        m_parserState = WaitTransactionId;
        break;

    case WaitTransactionId:
        m_msg.setTransactionId(byte);
        m_crc << byte;
        m_parserState = WaitLengthLow;
        break;

    case WaitLengthLow:
        m_length = byte;
        m_crc << byte;
        m_parserState = WaitLengthHigh;
        break;

    case WaitLengthHigh:
        // Low byte first: 00 02 gives 512 and is accepted, 01 02 gives 513 and is rejected before
        // any memory is reserved.
        m_length = static_cast<quint16>(m_length + 256 * byte);
        if (m_length > MaxPayloadLength) {
            stopFrameTimer();
            m_parserState = WaitPreamble1;
            qCInfo(lcMcu).noquote() << "messageParser(): illegal message length" << m_length;
            reportJunk("err.length");
        } else {
            m_msg.payload().clear();
            m_msg.payload().reserve(m_length);
            m_payloadCount = 0;
            m_crc << byte;
            // WaitPayload appends a byte before it looks at the count, so an empty payload has to
            // skip that state.
            m_parserState = m_length == 0 ? WaitCrcLow : WaitPayload;
        }
        break;

    case WaitPayload:
        m_msg.payload().append(static_cast<char>(byte));
        ++m_payloadCount;
        m_crc << byte;
        if (m_payloadCount >= m_length)
            m_parserState = WaitCrcLow;
        break;

    case WaitCrcLow:
        m_receivedCrc = byte;
        m_parserState = WaitCrcHigh;
        break;

    case WaitCrcHigh:
        // Back to the start before the handler runs, so bytes it feeds in begin a new frame.
        m_parserState = WaitPreamble1;
        stopFrameTimer();
        m_receivedCrc = static_cast<quint16>(m_receivedCrc + 256 * byte);
        if (m_receivedCrc == m_crc.value()) {
            reportJunk("msg");
            // The handler may feed or close us; hand it a copy of its own.
            const UpppCoreMsg msg(m_msg);
            processMessage(msg);
        } else {
            qCWarning(lcMcu).noquote() << "messageParser(): illegal message CRC" << m_receivedCrc;
            reportJunk("err.crc");
        }
        break;
    }
}
