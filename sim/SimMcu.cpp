/*
 * Plays the motor controller's end of the UPPP link: takes frames from the HMI, acknowledges or
 * refuses them, and keeps the motor, status and firmware state they change. A frame first passes
 * processMessage(), where injected faults act, then the base class, and comes back through
 * processLevel3Message() or, for a request, the requestReceived signal. Changes are reported by
 * sendStatus(), which builds the status word afresh from flags and timers. Run-up, run-down and
 * timed run are single-shot timers, so a start or stop has to cancel those it overrides. A
 * firmware upload goes start, data, finish, with its progress held in members between frames.
 */
#include "SimMcu.h"

#include "UpppFields.h"
#include "UpppLevel3Msg.h"

#include <QDebug>

namespace {

// Application message types as the MCU numbers them: its own table rather than
// UpppMcu's, so that a wrong number on the HMI side shows up against the simulator.
enum : int {
    MsgTypeMotorActuation = 4,
    MsgTypeProductId = 5,
    MsgTypeMotorConfig = 6,
    MsgTypeMotorTemp = 7,
    MsgTypeMcuBoardTemp = 8,
    MsgTypeMotorInfo = 9,
    MsgTypeMotorDcBusVoltage = 10,
    MsgTypeSimulateAlarmCode = 11,
    MsgTypeSwUpdateStart = 12,
    MsgTypeSwUpdateData = 13,
    MsgTypeSwUpdateFinish = 14,
    MsgTypeSwUpdateReject = 15,
    MsgTypeMcuReset = 16,
    MsgTypeMotorTimedRun = 17,
    MsgTypeMcuBoardType = 18,
};

// Little-endian: begins with the highest byte and shifts it up as the lower ones follow. Bytes 10
// 27 00 00 (hex) give 0x2710, which is 10000. The caller must have checked that four bytes exist
// from offset on.
quint32 u32At(const QByteArray& bytes, int offset)
{
    quint32 value = 0;
    for (int i = 3; i >= 0; --i)
        value = (value << 8) | static_cast<quint8>(bytes.at(offset + i));
    return value;
}

QByteArray textField(const QString& text)
{
    return UpppFields::padded(text.toUtf8(), 20);
}

// The offset of 50 lets temperatures below zero fit an unsigned byte: 24 °C becomes 74, -50 °C
// becomes 0. Values outside -50 to 205 are clamped instead of wrapping round.
quint8 temperatureByte(int celsius)
{
    return static_cast<quint8>(qBound(0, celsius + 50, 255));
}

// Bits the MCU owns itself; everything else can be injected.
constexpr quint16 OwnBits = (1u << SimMcu::HmiAlive) | (1u << SimMcu::MotorRunning);

} // namespace

SimMcu::SimMcu(QObject* parent)
    : UpppLevel3(parent)
{
    setProductId(QStringLiteral("ZYR-MCU"), QStringLiteral("SIM0001"), QStringLiteral("HW1.0"),
                 QStringLiteral("1.0.0"));
    // Single-shot, so that isActive() tells whether the alive window is still open; statusWord()
    // relies on it. The timer is not started here, so the alive bit stays clear until the first
    // HMI status.
    m_hmiAliveTimer.setSingleShot(true);
    m_hmiAliveTimer.setInterval(DefaultHmiAliveTimeMs);
    m_timedRunTimer.setSingleShot(true);
    m_runUpTimer.setSingleShot(true);
    m_runDownTimer.setSingleShot(true);
    connect(&m_runUpTimer, &QTimer::timeout, this, &SimMcu::motorUp);
    connect(&m_runDownTimer, &QTimer::timeout, this, [this] { setMotorRunning(false); });
    connect(&m_hmiAliveTimer, &QTimer::timeout, this, &SimMcu::processHmiAliveTimeout);
    connect(&m_timedRunTimer, &QTimer::timeout, this, &SimMcu::processTimedRunEnd);
    connect(this, &UpppLevel3::requestReceived, this, &SimMcu::processHmiRequest);
    // The MCU always answers the HMI's requests.
    setReplyGranted(true);
    // Opened last, once the signals are connected and replies are granted, so that the first frame
    // already meets a complete MCU.
    openStreamInterface();
}

void SimMcu::setHmiAliveTime(int ms)
{
    m_hmiAliveTimer.setInterval(ms);
}

void SimMcu::setProductId(const QString& productId, const QString& serialNo, const QString& hwVersion,
                          const QString& swVersion)
{
    m_productId = textField(productId) + textField(serialNo) + textField(hwVersion) + textField(swVersion);
}

void SimMcu::setMotorInfo(quint16 currentMa, quint16 speedRpm)
{
    m_motorCurrent = currentMa;
    m_motorSpeed = speedRpm;
}

quint16 SimMcu::statusWord() const
{
    // The MCU's own bits are masked out of the injected flags; they come from the alive timer and
    // m_motorRunning alone.
    quint16 word = m_injectedFlags & ~OwnBits;
    if (m_reportHmiAlive && m_hmiAliveTimer.isActive())
        word |= 1u << HmiAlive;
    if (m_motorRunning)
        word |= 1u << MotorRunning;
    return word;
}

void SimMcu::setStatusFlag(StatusFlag flag, bool on)
{
    if (flag == HmiAlive) {
        setReportHmiAlive(on);
        return;
    }
    if (flag == MotorRunning) {
        // A run-up or run-down still pending would otherwise overturn the value set by hand when
        // its timer fires.
        m_runUpTimer.stop();
        m_runDownTimer.stop();
        setMotorRunning(on);
        return;
    }
    const quint16 before = m_injectedFlags;
    if (on)
        m_injectedFlags |= quint16(1u << flag);
    else
        m_injectedFlags &= quint16(~(1u << flag));
    if (before != m_injectedFlags)
        sendStatus();
}

void SimMcu::setReportHmiAlive(bool report)
{
    if (report == m_reportHmiAlive)
        return;
    m_reportHmiAlive = report;
    sendStatus();
}

void SimMcu::sendStatus()
{
    // While the MCU is silent the stack is closed, and the status is dropped rather than kept for
    // later.
    if (!isOpen())
        return;
    const quint16 word = statusWord();
    UpppLevel3Msg msg;
    msg.setMsgType(MsgTypeStatus);
    // Low byte first: a word of 0x0802 goes out as 02, then 08.
    msg << quint8(word & 0xFF) << quint8(word >> 8);
    queueMessage(msg);
}

void SimMcu::setSilent(bool silent)
{
    if (silent == m_silent)
        return;
    m_silent = silent;
    // A closed stack neither parses nor sends: the MCU is gone from the link.
    if (silent)
        close();
    else
        openStreamInterface();
}

void SimMcu::setIgnoredType(int msgType, bool ignored)
{
    if (ignored)
        m_ignoredTypes.insert(msgType);
    else
        m_ignoredTypes.remove(msgType);
}

void SimMcu::setNackReason(int msgType, int reason)
{
    if (reason == 0)
        m_nackReasons.remove(msgType);
    else
        m_nackReasons.insert(msgType, reason);
}

void SimMcu::setIgnoredRequest(int requestedType, bool ignored)
{
    if (ignored)
        m_ignoredRequests.insert(requestedType);
    else
        m_ignoredRequests.remove(requestedType);
}

void SimMcu::sendRequest(int requestedType)
{
    UpppLevel3Msg msg;
    msg.setMsgType(MsgTypeRequest);
    msg << quint8(requestedType);
    queueMessage(msg);
}

void SimMcu::queueData(int msgType, const QByteArray& payload)
{
    UpppLevel3Msg msg;
    msg.setMsgType(msgType);
    msg << payload;
    queueMessage(msg);
}

// ---- receiving -------------------------------------------------------------

void SimMcu::processMessage(const UpppCoreMsg& msg)
{
    const int type = msg.msgType();
    emit frameReceived(type, msg.transactionId(), msg.payload());
    // Tested before the NACK table, so a type entered in both gets no answer at all.
    if (m_ignoredTypes.contains(type))
        return;
    // ACK and NACK frames are exempt, so that an answer is not itself answered with an injected
    // NACK.
    if (type != MsgTypeAck && type != MsgTypeNack && m_nackReasons.contains(type)) {
        sendNack(msg.transactionId(), m_nackReasons.value(type));
        return;
    }
    UpppLevel3::processMessage(msg);
}

// Sends the answer itself and reports the outcome in ok. Callers may read the payload and act only
// if ok is true, since the length is not checked again.
void SimMcu::ackOrNackLength(const UpppCoreMsg& msg, int expectedLength, bool* ok)
{
    *ok = msg.payload().size() == expectedLength;
    if (*ok)
        sendAck(msg.transactionId());
    else
        sendNack(msg.transactionId(), NackInvalidPayloadLength);
}

void SimMcu::processLevel3Message(const UpppCoreMsg& msg)
{
    const QByteArray& p = msg.payload();
    bool ok = false;
    switch (msg.msgType()) {
    case MsgTypeStatus:
        handleHmiStatus(msg);
        return;

    case MsgTypeMotorActuation:
        ackOrNackLength(msg, 1, &ok);
        if (ok && m_motorFollows) {
            if (p.at(0) != 0) {
                startMotor(-1);
            } else {
                // Ends a timed run early; left running, its timer would call stopMotor() once
                // more.
                m_timedRunTimer.stop();
                stopMotor();
            }
        }
        return;

    case MsgTypeMotorConfig:
        ackOrNackLength(msg, 16, &ok);
        if (ok) {
            for (int i = 0; i < 4; ++i)
                m_config[i] = u32At(p, 4 * i);
        }
        return;

    case MsgTypeSimulateAlarmCode:
        ackOrNackLength(msg, 2, &ok);
        if (ok) {
            // Of byte 0 only bits 3 to 5 count, so the HMI cannot set the alive, running or
            // simulation bit this way; byte 1 is taken whole. Payload FF 01 (hex) gives 0x0138,
            // stored as 0x013C with the simulation bit. Flags injected earlier are replaced, not
            // merged.
            const quint16 alarm = quint16((static_cast<quint8>(p.at(0)) & 0x38) | (static_cast<quint8>(p.at(1)) << 8));
            m_injectedFlags = quint16(alarm | (1u << Simulation));
            sendStatus();
        }
        return;

    case MsgTypeSwUpdateStart:
        handleSwUpdateStart(msg);
        return;
    case MsgTypeSwUpdateData:
        handleSwUpdateData(msg);
        return;
    case MsgTypeSwUpdateFinish:
        handleSwUpdateFinish(msg);
        return;

    case MsgTypeSwUpdateReject:
        ackOrNackLength(msg, 0, &ok);
        if (ok)
            discardUpload();
        return;

    case MsgTypeMcuReset:
        ackOrNackLength(msg, 0, &ok);
        if (ok)
            restart();
        return;

    case MsgTypeMotorTimedRun:
        ackOrNackLength(msg, 4, &ok);
        if (ok) {
            m_lastTimedRunMs = u32At(p, 0);
            if (m_motorFollows)
                startMotor(m_lastTimedRunMs);
        }
        return;

    case MsgTypeProductId:
    case MsgTypeMotorTemp:
    case MsgTypeMcuBoardTemp:
    case MsgTypeMotorInfo:
    case MsgTypeMotorDcBusVoltage:
    case MsgTypeMcuBoardType:
        // Only the MCU sends these.
        sendNack(msg.transactionId(), NackUnsupportedMsg);
        return;

    // Without the test client these are refused like an unknown type. Device information needs at
    // least 50 bytes: 60 are compared with 60 and pass, 40 are compared with 50 and are refused.
    case KtestDddValue:
    case KtestDeviceInfo:
    case KtestResult:
        if (m_testClient) {
            const int type = msg.msgType();
            // A device text longer than its field comes whole: the message grows.
            ackOrNackLength(msg,
                            type == KtestResult           ? KtestResultSize
                                : type == KtestDeviceInfo ? qMax(int(p.size()), KtestDeviceInfoSize)
                                                          : KtestDddValueSize,
                            &ok);
            return;
        }
        sendNack(msg.transactionId(), NackInvalidMsgType);
        return;

    default:
        sendNack(msg.transactionId(), NackInvalidMsgType);
        return;
    }
}

void SimMcu::handleHmiStatus(const UpppCoreMsg& msg)
{
    bool ok = false;
    ackOrNackLength(msg, 1, &ok);
    if (!ok)
        return;
    // Started before sendStatus(), so that the answer already carries the alive bit. Each valid
    // HMI status restarts the window.
    m_hmiAliveTimer.start();
    sendStatus();
}

void SimMcu::processHmiAliveTimeout()
{
    // A single-shot timer is already inactive when it fires, so this status goes out with the
    // alive bit clear.
    sendStatus();
}

void SimMcu::processHmiRequest(int nTransactionId, int nRequestMsgType)
{
    if (m_ignoredRequests.contains(nRequestMsgType))
        return;
    switch (nRequestMsgType) {
    case MsgTypeStatus:
        sendStatus();
        return;
    case MsgTypeProductId:
        queueData(MsgTypeProductId, m_productId);
        return;
    case MsgTypeMotorTemp:
        queueData(MsgTypeMotorTemp, QByteArray(1, char(temperatureByte(m_motorTemp))));
        return;
    case MsgTypeMcuBoardTemp:
        queueData(MsgTypeMcuBoardTemp, QByteArray(1, char(temperatureByte(m_mcuBoardTemp))));
        return;
    case MsgTypeMotorInfo:
        queueData(MsgTypeMotorInfo, UpppFields::u16Bytes(m_motorCurrent) + UpppFields::u16Bytes(m_motorSpeed));
        return;
    case MsgTypeMotorDcBusVoltage:
        queueData(MsgTypeMotorDcBusVoltage, UpppFields::u16Bytes(m_dcBusVoltage));
        return;
    case MsgTypeMcuBoardType:
        queueData(MsgTypeMcuBoardType, QByteArray(1, char(m_boardType)));
        return;
    default:
        sendNack(nTransactionId, NackUnsupportedMsg);
        return;
    }
}

// ---- motor -----------------------------------------------------------------

void SimMcu::setMotorRunning(bool running)
{
    if (running == m_motorRunning)
        return;
    m_motorRunning = running;
    emit motorRunningChanged(running);
    sendStatus();
}

// Replaces any timed run or run-down in progress. The run length is stored first because motorUp()
// may need it only later, when the run-up timer fires. A motor still running down counts as
// running and so skips the run-up.
void SimMcu::startMotor(qint64 timedRunMs)
{
    m_timedRunTimer.stop();
    m_runDownTimer.stop();
    m_timedRunMs = timedRunMs;
    const quint32 accelerationTime = m_config[2];
    if (m_runsUp && !m_motorRunning && accelerationTime > 0) {
        // A repeated start keeps the first run-up deadline, though its run length already applies.
        // The time is clamped because QTimer takes an int.
        if (!m_runUpTimer.isActive())
            m_runUpTimer.start(int(qMin<quint32>(accelerationTime, 0x7FFFFFFF)));
        return;
    }
    motorUp();
}

void SimMcu::motorUp()
{
    setMotorRunning(true);
    // Timing begins here, after any run-up. A length of 0 is a valid timed run that ends as soon
    // as the event loop handles the timer; a negative one has no end.
    if (m_timedRunMs >= 0)
        m_timedRunTimer.start(int(qMin<qint64>(m_timedRunMs, 0x7FFFFFFF)));
}

void SimMcu::stopMotor()
{
    // A motor stopped while it runs up has never reported running.
    m_runUpTimer.stop();
    const quint32 decelerationTime = m_config[3];
    if (m_runsDown && m_motorRunning && decelerationTime > 0) {
        // A second stop does not lengthen a run-down already under way.
        if (!m_runDownTimer.isActive())
            m_runDownTimer.start(int(qMin<quint32>(decelerationTime, 0x7FFFFFFF)));
        return;
    }
    setMotorRunning(false);
}

void SimMcu::processTimedRunEnd()
{
    stopMotor();
}

// ---- firmware --------------------------------------------------------------

void SimMcu::handleSwUpdateStart(const UpppCoreMsg& msg)
{
    bool ok = false;
    ackOrNackLength(msg, 8, &ok);
    if (!ok)
        return;
    // A start during an upload begins afresh and drops the earlier chunks without emitting
    // firmwareDiscarded.
    m_uploading = true;
    m_expectedChunks = u32At(msg.payload(), 0);
    m_expectedSize = u32At(msg.payload(), 4);
    m_nextChunk = 0;
    m_upload.clear();
}

void SimMcu::handleSwUpdateData(const UpppCoreMsg& msg)
{
    const QByteArray& p = msg.payload();
    // Four bytes of chunk number plus 1 to 128 of data, so 5 to 132 in all; u32At() below relies
    // on the minimum.
    if (p.size() < 5 || p.size() > 4 + ChunkSize) {
        sendNack(msg.transactionId(), NackInvalidPayloadLength);
        return;
    }
    if (!m_uploading) {
        sendNack(msg.transactionId(), NackUnsupportedMsg);
        return;
    }
    const quint32 chunkNo = u32At(p, 0);
    // A chunk sent again because our ACK was lost is acknowledged, not stored twice.
    if (m_nextChunk > 0 && chunkNo == m_nextChunk - 1) {
        sendAck(msg.transactionId());
        return;
    }
    const QByteArray data = p.mid(4);
    // Chunks must come in order, stay within the announced size, and be full unless they complete
    // it. An image of 300 bytes comes as 128, 128 and 44; sending 44 right after the first chunk
    // makes 172 and is refused. A refusal leaves the state unchanged, so the right chunk can still
    // follow.
    if (chunkNo != m_nextChunk || quint64(m_upload.size()) + quint64(data.size()) > m_expectedSize
        || (data.size() != ChunkSize && quint64(m_upload.size()) + quint64(data.size()) != m_expectedSize)) {
        sendNack(msg.transactionId(), NackUnsupportedMsg);
        return;
    }
    m_upload.append(data);
    ++m_nextChunk;
    sendAck(msg.transactionId());
}

void SimMcu::handleSwUpdateFinish(const UpppCoreMsg& msg)
{
    const QByteArray& p = msg.payload();
    if (p.size() != 1) {
        sendNack(msg.transactionId(), NackInvalidPayloadLength);
        return;
    }
    const bool complete = p.at(0) != 0;
    if (!complete) {
        sendAck(msg.transactionId());
        discardUpload();
        return;
    }
    if (!m_uploading || m_nextChunk != m_expectedChunks || quint64(m_upload.size()) != m_expectedSize) {
        // An incomplete image is refused; the HMI then rejects and resets.
        sendNack(msg.transactionId(), NackUnsupportedMsg);
        discardUpload();
        return;
    }
    sendAck(msg.transactionId());
    // Cleared directly, since discardUpload() would emit firmwareDiscarded. The stored image is
    // replaced only at this point, so a failed upload leaves the previous one in place.
    m_uploading = false;
    m_firmwareImage = m_upload;
    m_upload.clear();
    emit firmwareReceived(m_firmwareImage);
}

void SimMcu::discardUpload()
{
    // Remembered so that the signal can follow the clearing, and only if an upload was open; a
    // reject or restart without one emits nothing.
    const bool wasUploading = m_uploading;
    m_uploading = false;
    m_upload.clear();
    m_nextChunk = 0;
    if (wasUploading)
        emit firmwareDiscarded();
}

// Drops what is in progress: timers, upload and motor run. The motor configuration, injected flags
// and stored firmware image survive. mcuReset comes last, when the state is already cleared.
void SimMcu::restart()
{
    ++m_resetCount;
    m_timedRunTimer.stop();
    m_runUpTimer.stop();
    m_runDownTimer.stop();
    discardUpload();
    // After a restart the MCU has not heard of the HMI yet.
    m_hmiAliveTimer.stop();
    // Set directly, because setMotorRunning() would also send a status.
    if (m_motorRunning) {
        m_motorRunning = false;
        emit motorRunningChanged(false);
    }
    emit mcuReset();
}
