/*
 * Translates between typed calls and signals on one side and UPPP payload bytes on the other, for
 * motor control, status, software update and factory test. On the way out, a builder starts from
 * makeMsg(), streams its fields in wire order and adjusts time-out, retries or priority where the
 * defaults do not fit. On the way in, processLevel3Message() picks a handler by type, and the
 * handler checks the payload length, decodes, answers and then emits. Data handlers share
 * acceptDataMessage() as their gate, while the status handler does its own check. m_testStation
 * changes both the HMI status sent and the test messages served.
 */
#include "UpppMcu.h"

#include "McuLog.h"
#include "UpppFields.h"

#include <QStringList>

namespace {

// Reads one flag, bit 0 being the lowest: for the byte 0x08, bitNo 3 gives true and bitNo 2 false.
// QByteArray::at() needs a valid index, so callers check the payload length first.
bool bit(const QByteArray& bytes, int index, int bitNo)
{
    return (static_cast<quint8>(bytes.at(index)) >> bitNo) & 1;
}

// Counterpart of bit(): packs pairs of condition and bit number into one byte. { true, 3 }, {
// false, 4 }, { true, 5 } gives 0x08 | 0x20 = 0x28. Bit numbers must stay within 0 to 7, because
// the cast to quint8 drops anything higher.
quint8 flags(std::initializer_list<std::pair<bool, int>> bits)
{
    quint8 value = 0;
    for (const auto& b : bits) {
        if (b.first)
            value = static_cast<quint8>(value | (1u << b.second));
    }
    return value;
}

// A fixed text field (product id, user dialog): the text up to the first zero byte.
QString textField(const QByteArray& bytes, int offset, int size)
{
    // Received text is decoded as UTF-8, whereas latin1Field() writes Latin-1; the two agree for
    // plain ASCII only. The caller has to make sure that offset + size lies within the payload.
    return QString::fromUtf8(UpppFields::textAt(bytes, offset, size));
}

// Latin-1, cut or zero-padded to exactly size bytes.
QByteArray latin1Field(const QString& text, int size)
{
    return UpppFields::paddedWhole(text.toLatin1(), size);
}

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// Hexadecimal without prefix or leading zeros: 26 is logged as transactionId=1a.
QString hexId(quint8 transactionId)
{
    return QString("transactionId=%1").arg(transactionId, 0, 16);
}

// Starting point of the builders. Whatever a builder does not set keeps the UpppLevel3Msg
// defaults: 500 ms time-out, 3 transmissions, repetition on, normal priority.
UpppLevel3Msg makeMsg(int msgType)
{
    UpppLevel3Msg msg;
    msg.setMsgType(msgType);
    return msg;
}

} // namespace

UpppMcu::UpppMcu(QObject* parent)
    : UpppLevel3(parent)
{
    // For queued connections and signal spies of the two value sets.
    qRegisterMetaType<UpppMcu::tMcuBoardType>("UpppMcu::tMcuBoardType");
    // The string has to match the parameter type as spelled in the signal declaration, since a
    // lookup by name uses that spelling.
    qRegisterMetaType<UpppMcu::tTestStep>("UpppMcu::tTestStep");
    setBaudRate(QSerialPort::Baud115200, QSerialPort::AllDirections);
}

UpppMcu::~UpppMcu()
{
    // Runs while the UpppMcu part of the object still exists, so a virtual call made during
    // closing can still reach the overrides of this class.
    close();
}

// ---- builders -------------------------------------------------------------

UpppLevel3Msg UpppMcu::sendHmiStatusMsg(bool bHmiStatus) const
{
    // The level test keeps the parameter strings from being built when nobody wants them; the
    // lcMcu category must also have debug output enabled for the line to appear. The same guard
    // opens the other public builders that log for themselves.
    if (debugLevel() > 3)
        qCDebug(lcMcu).noquote() << "UpppMcu::sendHmiStatusMsg()" << QString("bHmiStatus=%1").arg(boolText(bHmiStatus));
    UpppLevel3Msg msg = makeMsg(MsgTypeStatus);
    // The test station flag is read while the message is built, so a later setTestStation() does
    // not change a message that is already queued.
    const quint8 acknowledged = m_testStation ? 3 : 1;
    msg << static_cast<quint8>(bHmiStatus ? acknowledged : 0);
    msg.setTimeout(UpppLevel3Msg::DefaultTimeoutMs);
    msg.setRepeatSend(false);
    msg.setPrioIndex(UpppLevel3Msg::PrioUrgent);
    return msg;
}

// Common body of the request builders: the payload is the single type byte that is wanted.
// requestMotorTempMsg() thus sends the byte 7, and the data comes back as a separate message of
// type 7, which the dispatcher hands to processMotorTemp(). The builder name serves the log only.
UpppLevel3Msg UpppMcu::requestMsg(int nRequestMsgType, const char* builderName) const
{
    if (debugLevel() > 3)
        qCDebug(lcMcu).noquote() << builderName << QString("nRequestMsgType=%1").arg(nRequestMsgType);
    UpppLevel3Msg msg = makeMsg(MsgTypeRequest);
    msg << static_cast<quint8>(nRequestMsgType);
    return msg;
}

// The answer goes to processMcuStatus(), which works without granted replies, unlike the handlers
// behind the other requests.
UpppLevel3Msg UpppMcu::requestStatusMsg() const
{
    return requestMsg(MsgTypeStatus, "UpppMcu::requestStatusMsg()");
}

UpppLevel3Msg UpppMcu::requestProductIdMsg() const
{
    return requestMsg(MsgTypeProductId, "UpppMcu::requestProductIdMsg()");
}

UpppLevel3Msg UpppMcu::requestMotorTempMsg() const
{
    return requestMsg(MsgTypeMotorTemp, "UpppMcu::requestMotorTempMsg()");
}

UpppLevel3Msg UpppMcu::requestMcuBoardTempMsg() const
{
    return requestMsg(MsgTypeMcuBoardTemp, "UpppMcu::requestMcuBoardTempMsg()");
}

UpppLevel3Msg UpppMcu::requestMotorInfoMsg() const
{
    return requestMsg(MsgTypeMotorInfo, "UpppMcu::requestMotorInfoMsg()");
}

UpppLevel3Msg UpppMcu::requestMotorDcBusVoltageMsg() const
{
    return requestMsg(MsgTypeMotorDcBusVoltage, "UpppMcu::requestMotorDcBusVoltageMsg()");
}

// The answer is range-checked in processMcuBoardType(), so a board that reports 0 (unknown) is
// refused and leads to no signal.
UpppLevel3Msg UpppMcu::requestMcuBoardTypeMsg() const
{
    return requestMsg(MsgTypeMcuBoardType, "UpppMcu::requestMcuBoardTypeMsg()");
}

UpppLevel3Msg UpppMcu::sendMotorActuationMsg(bool bStartMotor) const
{
    if (debugLevel() > 3)
        qCDebug(lcMcu).noquote() << "UpppMcu::sendMotorActuationMsg()"
                                 << QString("bStartMotor=%1").arg(boolText(bStartMotor));
    UpppLevel3Msg msg = makeMsg(MsgTypeMotorActuation);
    msg << static_cast<quint8>(bStartMotor ? 1 : 0);
    return msg;
}

UpppLevel3Msg UpppMcu::sendMotorConfigMsg(quint32 u32MaxMotorSpeed, quint32 u32NominalMotorSpeed,
                                          quint32 u32AccelerationTime, quint32 u32DecelerationTime) const
{
    if (debugLevel() > 3)
        qCDebug(lcMcu).noquote() << "UpppMcu::sendMotorConfigMsg()"
                                 << QString("u32MaxMotorSpeed=%1").arg(u32MaxMotorSpeed)
                                 << QString("u32NominalMotorSpeed=%1").arg(u32NominalMotorSpeed)
                                 << QString("u32AccelerationTime=%1").arg(u32AccelerationTime)
                                 << QString("u32DecelerationTime=%1").arg(u32DecelerationTime);
    UpppLevel3Msg msg = makeMsg(MsgTypeMotorConfig);
    // The receiver can tell the four values apart by position only, so this order is the wire
    // layout. They go out unchecked; a nominal speed above the maximum is not caught here.
    msg << u32MaxMotorSpeed << u32NominalMotorSpeed << u32AccelerationTime << u32DecelerationTime;
    return msg;
}

UpppLevel3Msg UpppMcu::sendSimulateAlarmCodeMsg(tMcuBoardType nBoardType, bool bHopperDismounted,
                                                bool bGrinderChamberOpen, bool bMotorTimeout, bool bBoardOverTemp,
                                                bool bDcOverCurrent, bool bAcDcOverVoltage, bool bAcDcUnderVoltage,
                                                bool bHallSensor, bool bCurrentSensor, bool bRotorLocked,
                                                bool bMotorOverTemp) const
{
    if (debugLevel() > 3)
        qCDebug(lcMcu).noquote() << "UpppMcu::sendSimulateAlarmCodeMsg()" << QString("nBoardType=%1").arg(nBoardType)
                                 << QString("bHopperDismounted=%1").arg(boolText(bHopperDismounted))
                                 << QString("bGrinderChamberOpen=%1").arg(boolText(bGrinderChamberOpen))
                                 << QString("bMotorTimeout=%1").arg(boolText(bMotorTimeout))
                                 << QString("bBoardOverTemp=%1").arg(boolText(bBoardOverTemp))
                                 << QString("bDcOverCurrent=%1").arg(boolText(bDcOverCurrent))
                                 << QString("bAcDcOverVoltage=%1").arg(boolText(bAcDcOverVoltage))
                                 << QString("bAcDcUnderVoltage=%1").arg(boolText(bAcDcUnderVoltage))
                                 << QString("bHallSensor=%1").arg(boolText(bHallSensor))
                                 << QString("bCurrentSensor=%1").arg(boolText(bCurrentSensor))
                                 << QString("bRotorLocked=%1").arg(boolText(bRotorLocked))
                                 << QString("bMotorOverTemp=%1").arg(boolText(bMotorOverTemp));
    UpppLevel3Msg msg = makeMsg(MsgTypeSimulateAlarmCode);
    // Same bit positions as processMcuStatus() reads, so the two must be changed together. Motor
    // time-out is bit 4 and grinder chamber bit 5, the reverse of the parameter order. Bits 0 to 2
    // of the first byte, which carry alive, running and simulation in a status, stay 0. A
    // dismounted hopper with a locked rotor gives 0x08 and 0x40.
    msg << flags({ { bHopperDismounted, 3 }, { bMotorTimeout, 4 }, { bGrinderChamberOpen, 5 } })
        << flags({ { bBoardOverTemp, 0 },
                   { bDcOverCurrent, 1 },
                   { bAcDcOverVoltage, 2 },
                   { bAcDcUnderVoltage, 3 },
                   { bHallSensor, 4 },
                   { bCurrentSensor, 5 },
                   { bRotorLocked, 6 },
                   { bMotorOverTemp, 7 } });
    return msg;
}

UpppLevel3Msg UpppMcu::sendSwUpdateStartMsg(quint32 u32ChunkNum, quint32 u32TotalSize) const
{
    if (debugLevel() > 3)
        qCDebug(lcMcu).noquote() << "UpppMcu::sendSwUpdateStartMsg()" << QString("u32ChunkNum=%1").arg(u32ChunkNum)
                                 << QString("u32TotalSize=%1").arg(u32TotalSize);
    UpppLevel3Msg msg = makeMsg(MsgTypeSwUpdateStart);
    msg << u32ChunkNum << u32TotalSize;
    // More patience than the defaults give: 20 unanswered transmissions of 950 ms add up to 19 s,
    // against 3 x 500 ms = 1.5 s.
    msg.setTimeout(950);
    msg.setMaxRetryCnt(20);
    return msg;
}

UpppLevel3Msg UpppMcu::sendSwUpdateDataMsg(quint32 u32ChunkNo, const QByteArray& chunkData) const
{
    if (debugLevel() > 3)
        qCDebug(lcMcu).noquote() << "UpppMcu::sendSwUpdateDataMsg()" << QString("u32ChunkNo=%1").arg(u32ChunkNo)
                                 << QString("chunkData.size=%1").arg(chunkData.size());
    UpppLevel3Msg msg = makeMsg(MsgTypeSwUpdateData);
    // The chunk number precedes the data. Neither the number nor the size is compared with what
    // sendSwUpdateStartMsg() announced; keeping them consistent is up to the caller.
    msg << u32ChunkNo << chunkData;
    // Shorter wait than for start and finish: 20 x 750 ms = 15 s at most for one chunk.
    msg.setTimeout(750);
    msg.setMaxRetryCnt(20);
    return msg;
}

UpppLevel3Msg UpppMcu::sendSwUpdateFinishMsg(bool success) const
{
    if (debugLevel() > 3)
        qCDebug(lcMcu).noquote() << "UpppMcu::sendSwUpdateFinishMsg()" << QString("success=%1").arg(boolText(success));
    UpppLevel3Msg msg = makeMsg(MsgTypeSwUpdateFinish);
    msg << static_cast<quint8>(success ? 1 : 0);
    // Same limits as the start message, 19 s in total when no answer comes.
    msg.setTimeout(950);
    msg.setMaxRetryCnt(20);
    return msg;
}

// The message type says it all, so there is no payload. It has the longest wait of the update
// messages, 20 x 1000 ms = 20 s.
UpppLevel3Msg UpppMcu::sendSwUpdateRejectMsg() const
{
    if (debugLevel() > 3)
        qCDebug(lcMcu).noquote() << "UpppMcu::sendSwUpdateRejectMsg()";
    UpppLevel3Msg msg = makeMsg(MsgTypeSwUpdateReject);
    msg.setTimeout(1000);
    msg.setMaxRetryCnt(20);
    return msg;
}

// Sent without payload and with the default settings, repetition included, so an unanswered reset
// can be transmitted up to three times.
UpppLevel3Msg UpppMcu::sendMcuResetMsg() const
{
    if (debugLevel() > 3)
        qCDebug(lcMcu).noquote() << "UpppMcu::sendMcuResetMsg()";
    return makeMsg(MsgTypeMcuReset);
}

UpppLevel3Msg UpppMcu::sendMotorTimedRunMsg(quint32 u32RunTimeMs) const
{
    if (debugLevel() > 3)
        qCDebug(lcMcu).noquote() << "UpppMcu::sendMotorTimedRunMsg()" << QString("u32RunTimeMs=%1").arg(u32RunTimeMs);
    UpppLevel3Msg msg = makeMsg(MsgTypeMotorTimedRun);
    msg << u32RunTimeMs;
    return msg;
}

UpppLevel3Msg UpppMcu::sendKtestDddValue(quint16 u16DddValue, bool bDdd1Failed, bool bDdd2Failed) const
{
    if (debugLevel() > 3)
        qCDebug(lcMcu).noquote() << "UpppMcu::sendKtestDddValue()" << QString("u16DddValue=%1").arg(u16DddValue)
                                 << QString("bDdd1Failed=%1").arg(boolText(bDdd1Failed))
                                 << QString("bDdd2Failed=%1").arg(boolText(bDdd2Failed));
    UpppLevel3Msg msg = makeMsg(MsgTypeKtestDddValue);
    // The failure flags take a whole byte each instead of being packed like the alarm flags, and 1
    // means failed. A value of 300 with only the first one failed is sent as 300, 1, 0.
    msg << u16DddValue << static_cast<quint8>(bDdd1Failed ? 1 : 0) << static_cast<quint8>(bDdd2Failed ? 1 : 0);
    return msg;
}

UpppLevel3Msg UpppMcu::sendKtestDeviceInfo(const QString& strHwRevision, const QString& strSerialNo,
                                           const QString& strKtestVersionNo, const QString& strHmiVersionNo) const
{
    if (debugLevel() > 3)
        qCDebug(lcMcu).noquote() << "UpppMcu::sendKtestDeviceInfo()" << QString("strHwRevision=%1").arg(strHwRevision)
                                 << QString("strSerialNo=%1").arg(strSerialNo)
                                 << QString("strKtestVersionNo=%1").arg(strKtestVersionNo)
                                 << QString("strHmiVersionNo=%1").arg(strHmiVersionNo);
    UpppLevel3Msg msg = makeMsg(MsgTypeKtestDeviceInfo);
    // The payload has no length fields, so the peer relies on fixed offsets. With texts that fit
    // their widths the fields start at 0, 30, 40 and 45 and the payload is 50 bytes long.
    msg << latin1Field(strHwRevision, KtestHwRevisionSize) << latin1Field(strSerialNo, KtestSerialNoSize)
        << latin1Field(strKtestVersionNo, KtestKtestVersionNoSize)
        << latin1Field(strHmiVersionNo, KtestHmiVersionNoSize);
    return msg;
}

// Also used by processKtestStep(), which queues a positive result by itself when the test station
// is asked for step 1.
UpppLevel3Msg UpppMcu::sendKtestResult(bool success) const
{
    if (debugLevel() > 3)
        qCDebug(lcMcu).noquote() << "UpppMcu::sendKtestResult()" << QString("success=%1").arg(boolText(success));
    UpppLevel3Msg msg = makeMsg(MsgTypeKtestResult);
    msg << static_cast<quint8>(success ? 1 : 0);
    return msg;
}

// ---- receive dispatch -----------------------------------------------------

void UpppMcu::processLevel3Message(const UpppCoreMsg& msg)
{
    // A case that returns has dealt with the message, answer included; one that breaks ends in the
    // invalid-type NACK at the bottom. A new incoming type therefore needs its own case with a
    // return.
    const int type = msg.msgType();
    switch (type) {
    case MsgTypeStatus:
        processMcuStatus(msg);
        return;
    case MsgTypeProductId:
        processProductId(msg);
        return;
    case MsgTypeMotorTemp:
        processMotorTemp(msg);
        return;
    case MsgTypeMcuBoardTemp:
        processMcuBoardTemp(msg);
        return;
    case MsgTypeMotorInfo:
        processMotorInfo(msg);
        return;
    case MsgTypeMotorDcBusVoltage:
        processMotorDcBusVoltage(msg);
        return;
    case MsgTypeMcuBoardType:
        processMcuBoardType(msg);
        return;
    case MsgTypeKtestStep:
        processKtestStep(msg);
        return;
    case MsgTypeKtestUserDialog:
    case MsgTypeKtestMoveAgsa:
    case MsgTypeKtestMoveManual:
        // The test station flag is checked here and not in the three handlers, so they must not be
        // called from elsewhere without it.
        if (m_testStation) {
            if (type == MsgTypeKtestUserDialog)
                processKtestUserDialog(msg);
            else if (type == MsgTypeKtestMoveAgsa)
                processKtestMoveAgsa(msg);
            else
                processKtestMoveManual(msg);
            return;
        }
        // Outside the test station these types are treated like unknown numbers.
        break;
    case MsgTypeMotorActuation:
    case MsgTypeMotorConfig:
    case MsgTypeSimulateAlarmCode:
    case MsgTypeSwUpdateStart:
    case MsgTypeSwUpdateData:
    case MsgTypeSwUpdateFinish:
    case MsgTypeSwUpdateReject:
    case MsgTypeMcuReset:
    case MsgTypeMotorTimedRun:
        // Types only the HMI sends; answered whether or not replies are granted.
        qCWarning(lcMcu).noquote() << "UpppMcu::processLevel3Message() receive unsupported message" << type;
        // The separate code tells the peer that the type exists but is not accepted in this
        // direction.
        sendNack(msg.transactionId(), NackUnsupportedMsg);
        return;
    default:
        break;
    }
    // Reached by unknown numbers, by 147, 148 and 152 outside the test station, and by 149 to 151,
    // which this class builds but does not take in. Like the unsupported types, they are answered
    // without asking replyGranted().
    qCWarning(lcMcu).noquote() << "UpppMcu::processLevel3Message() receive invalid message type" << type;
    sendNack(msg.transactionId(), NackInvalidMsgType);
}

// Gate for the data handlers. On false the handler must return at once without answering, because
// any NACK due has been sent here. On true nothing has been sent yet, and the handler still owes
// the ACK or NACK.
bool UpppMcu::acceptDataMessage(const UpppCoreMsg& msg, int expectedLength, const char* handlerName)
{
    // Comes before the length check, so without granted replies even a malformed message is
    // dropped with no log line and no NACK from here.
    if (!replyGranted())
        return false;
    // The length must match exactly; longer payloads are refused too. The handlers read fixed
    // offsets afterwards without further checks and depend on this.
    if (msg.payload().size() != expectedLength) {
        qCWarning(lcMcu).noquote() << QString("%1 receive invalid payload length").arg(QLatin1String(handlerName))
                                   << msg.payload().size();
        sendNack(msg.transactionId(), NackInvalidPayloadLength);
        return false;
    }
    return true;
}

void UpppMcu::processMcuStatus(const UpppCoreMsg& msg)
{
    // Accepted while replies are not granted: it is what makes the link alive.
    const QByteArray& p = msg.payload();
    // Own length check, since acceptDataMessage() would drop the message while replies are not
    // granted. The bit() calls below need both bytes.
    if (p.size() != 2) {
        qCWarning(lcMcu).noquote() << "UpppMcu::processMcuStatus() receive invalid payload length" << p.size();
        sendNack(msg.transactionId(), NackInvalidPayloadLength);
        return;
    }
    // First byte: state in bits 0 to 2, faults in bits 3 to 5; bits 6 and 7 are ignored. The
    // second byte holds eight more faults. 0x0B 0x40 reads as alive, motor running, hopper
    // dismounted and rotor locked.
    const bool bAlive = bit(p, 0, 0);
    const bool bMotorRunning = bit(p, 0, 1);
    const bool bSimulation = bit(p, 0, 2);
    const bool bHopperDismounted = bit(p, 0, 3);
    const bool bMotorTimeout = bit(p, 0, 4);
    const bool bGrinderChamberOpen = bit(p, 0, 5);
    const bool bBoardOverTemp = bit(p, 1, 0);
    const bool bDcOverCurrent = bit(p, 1, 1);
    const bool bAcDcOverVoltage = bit(p, 1, 2);
    const bool bAcDcUnderVoltage = bit(p, 1, 3);
    const bool bHallSensor = bit(p, 1, 4);
    const bool bCurrentSensor = bit(p, 1, 5);
    const bool bRotorLocked = bit(p, 1, 6);
    const bool bMotorOverTemp = bit(p, 1, 7);

    if (debugLevel() > 3) {
        QStringList entries{ "UpppMcu::processMcuStatus()", hexId(msg.transactionId()),
                             QString("bAlive=%1").arg(boolText(bAlive)) };
        // Only flags that are set get into the log, which keeps the line for a healthy MCU short;
        // bAlive is the exception and is logged with either value.
        const std::pair<bool, const char*> setFlags[] = {
            { bMotorRunning, "bMotorRunning=%1" },
            { bSimulation, "bSimulation=%1" },
            { bHopperDismounted, "bHopperDismounted=%1" },
            { bGrinderChamberOpen, "bGrinderChamberOpen=%1" },
            { bMotorTimeout, "bMotorTimeout=%1" },
            { bBoardOverTemp, "bBoardOverTemp=%1" },
            { bMotorOverTemp, "bMotorOverTemp=%1" },
            { bDcOverCurrent, "bDcOverCurrent=%1" },
            { bAcDcOverVoltage, "bAcDcOverVoltage=%1" },
            { bAcDcUnderVoltage, "bAcDcUnderVoltage=%1" },
            { bHallSensor, "bHallSensor=%1" },
            { bCurrentSensor, "bCurrentSensor=%1" },
            { bRotorLocked, "bRotorLocked=%1" },
        };
        for (const auto& flag : setFlags) {
            if (flag.first)
                entries << QString(QLatin1String(flag.second)).arg(1);
        }
        qCDebug(lcMcu).noquote() << entries.join(' ');
    }

    // Answered before the signal because directly connected slots run inside the emit, and a slow
    // one would otherwise hold up the reply. The other handlers keep the same order.
    sendAck(msg.transactionId());
    // The signal takes bGrinderChamberOpen before bMotorTimeout, unlike the bit order. With
    // fourteen bool arguments the compiler does not notice a swap, so compare with the declaration
    // when changing either side.
    emit mcuStatusReceived(bAlive, bMotorRunning, bSimulation, bHopperDismounted, bGrinderChamberOpen, bMotorTimeout,
                           bBoardOverTemp, bDcOverCurrent, bAcDcOverVoltage, bAcDcUnderVoltage, bHallSensor,
                           bCurrentSensor, bRotorLocked, bMotorOverTemp);
}

void UpppMcu::processProductId(const UpppCoreMsg& msg)
{
    // Four text fields of 20 bytes each, hence 80. The offsets below must add up to this length.
    if (!acceptDataMessage(msg, 80, "UpppMcu::processProductId()"))
        return;
    const QByteArray& p = msg.payload();
    const QString strProductId = textField(p, 0, 20);
    const QString strSerialNo = textField(p, 20, 20);
    const QString strHwVersion = textField(p, 40, 20);
    const QString strSwVersion = textField(p, 60, 20);
    if (debugLevel() > 3)
        qCDebug(lcMcu).noquote() << "UpppMcu::processProductId()" << hexId(msg.transactionId())
                                 << QString("strProductId=%1").arg(strProductId)
                                 << QString("strSerialNo=%1").arg(strSerialNo)
                                 << QString("strHwVersion=%1").arg(strHwVersion)
                                 << QString("strSwVersion=%1").arg(strSwVersion);
    sendAck(msg.transactionId());
    emit productIdReceived(strProductId, strSerialNo, strHwVersion, strSwVersion);
}

void UpppMcu::processMotorTemp(const UpppCoreMsg& msg)
{
    if (!acceptDataMessage(msg, 1, "UpppMcu::processMotorTemp()"))
        return;
    // The byte carries the temperature plus 50, so that values below zero fit: 0 means -50, 75
    // means 25 and 255 means 205. The cast matters where char is signed: a byte of 200 would
    // otherwise count as -56 and give -106 instead of 150.
    const int nMotorTemp = static_cast<quint8>(msg.payload().at(0)) - 50;
    if (debugLevel() > 3)
        qCDebug(lcMcu).noquote() << "UpppMcu::processMotorTemp()" << hexId(msg.transactionId())
                                 << QString("nMotorTemp=%1").arg(nMotorTemp);
    sendAck(msg.transactionId());
    emit motorTempReceived(nMotorTemp);
}

void UpppMcu::processMcuBoardTemp(const UpppCoreMsg& msg)
{
    if (!acceptDataMessage(msg, 1, "UpppMcu::processMcuBoardTemp()"))
        return;
    // Same offset of 50 as the motor temperature: a byte of 130 is reported as 80.
    const int nMcuBoardTemp = static_cast<quint8>(msg.payload().at(0)) - 50;
    if (debugLevel() > 3)
        qCDebug(lcMcu).noquote() << "UpppMcu::processMcuBoardTemp()" << hexId(msg.transactionId())
                                 << QString("nMcuBoardTemp=%1").arg(nMcuBoardTemp);
    sendAck(msg.transactionId());
    emit mcuBoardTempReceived(nMcuBoardTemp);
}

void UpppMcu::processMotorInfo(const UpppCoreMsg& msg)
{
    if (!acceptDataMessage(msg, 4, "UpppMcu::processMotorInfo()"))
        return;
    // Two 16-bit values back to back, current at offset 0 and speed at offset 2. They are passed
    // on as received, without scaling; the byte order is the business of UpppFields::u16At().
    const quint16 u16MotorCurrent = UpppFields::u16At(msg.payload(), 0);
    const quint16 u16MotorSpeed = UpppFields::u16At(msg.payload(), 2);
    if (debugLevel() > 3)
        qCDebug(lcMcu).noquote() << "UpppMcu::processMotorInfo()" << hexId(msg.transactionId())
                                 << QString("u16MotorCurrent=%1").arg(u16MotorCurrent)
                                 << QString("u16MotorSpeed=%1").arg(u16MotorSpeed);
    sendAck(msg.transactionId());
    emit motorInfoReceived(u16MotorCurrent, u16MotorSpeed);
}

void UpppMcu::processMotorDcBusVoltage(const UpppCoreMsg& msg)
{
    if (!acceptDataMessage(msg, 2, "UpppMcu::processMotorDcBusVoltage()"))
        return;
    // Forwarded as the raw 16-bit number; any conversion is left to the receiver of the signal.
    const quint16 u16MotorDcBusVoltage = UpppFields::u16At(msg.payload(), 0);
    if (debugLevel() > 3)
        qCDebug(lcMcu).noquote() << "UpppMcu::processMotorDcBusVoltage()" << hexId(msg.transactionId())
                                 << QString("u16MotorDcBusVoltage=%1").arg(u16MotorDcBusVoltage);
    sendAck(msg.transactionId());
    emit motorDcBusVoltageReceived(u16MotorDcBusVoltage);
}

void UpppMcu::processMcuBoardType(const UpppCoreMsg& msg)
{
    if (!acceptDataMessage(msg, 1, "UpppMcu::processMcuBoardType()"))
        return;
    const int nMcuBoardType = static_cast<quint8>(msg.payload().at(0));
    if (debugLevel() > 3)
        qCDebug(lcMcu).noquote() << "UpppMcu::processMcuBoardType()" << hexId(msg.transactionId())
                                 << QString("nMcuBoardType=%1").arg(nMcuBoardType);
    // Checked before the cast to tMcuBoardType, so the signal carries only 1, 2 or 3. The test
    // relies on the enumerators being contiguous: a new board after the last one needs the upper
    // bound moved, or it is answered with a NACK. The value is logged above, so refused ones can
    // be seen too.
    if (nMcuBoardType < McuBoardTypeIpm230V || nMcuBoardType > McuBoardTypeVondrel110VUL) {
        sendNack(msg.transactionId(), NackInvalidBoardType);
        return;
    }
    sendAck(msg.transactionId());
    emit mcuBoardTypeReceived(static_cast<tMcuBoardType>(nMcuBoardType));
}

// Decides by step number and m_testStation whether a step is ignored, refused, answered here or
// forwarded. The step is at most 15 once the first test has passed.
void UpppMcu::processKtestStep(const UpppCoreMsg& msg)
{
    if (!acceptDataMessage(msg, 1, "UpppMcu::processKtestStep()"))
        return;
    const int nTestStep = static_cast<quint8>(msg.payload().at(0));
    // Logged at info level whatever debugLevel() says, and before the range test, so steps that
    // get no answer still leave a trace.
    qCInfo(lcMcu).noquote() << "UpppMcu::processKtestStep()" << QString("nTestStep=%1").arg(nTestStep);
    // Steps above 15 get no answer at all.
    if (nTestStep > TestStepLast)
        return;
    // The HMI application takes only the switch to the test program; step 0 and steps 2 to 15 get
    // a NACK.
    if (!m_testStation) {
        if (nTestStep == TestStepSwitchToKtest) {
            sendAck(msg.transactionId());
            emit ktestStepReceived(TestStepSwitchToKtest);
        } else {
            sendNack(msg.transactionId(), NackInvalidTestStep);
        }
        return;
    }
    // At the test station 0, 5, 11 and 12 are refused, 1 is handled without a signal, and 2 to 4,
    // 6 to 10 and 13 to 15 reach the default branch.
    switch (nTestStep) {
    case 0:
    case 5:
    case 11:
    case 12:
        sendNack(msg.transactionId(), NackInvalidTestStep);
        return;
    case TestStepSwitchToKtest:
        // The test station is running: the link answers this step itself.
        sendAck(msg.transactionId());
        // The ACK only confirms receipt; the result is a message of its own and goes through the
        // send queue. No signal is emitted, so the application does not see this step.
        queueMessage(sendKtestResult(true));
        return;
    // Most of these steps have no enumerator. The cast is still well defined, because an enum with
    // values up to 15 can hold any number from 0 to 15; slots must be ready for unnamed values.
    default:
        sendAck(msg.transactionId());
        emit ktestStepReceived(static_cast<tTestStep>(nTestStep));
        return;
    }
}

void UpppMcu::processKtestUserDialog(const UpppCoreMsg& msg)
{
    if (!acceptDataMessage(msg, KtestUserDialogSize, "UpppMcu::processKtestUserDialog()"))
        return;
    sendAck(msg.transactionId());
    // One field fills the whole payload. A text of the full 200 bytes needs no terminating zero.
    emit ktestUserDialogReceived(textField(msg.payload(), 0, KtestUserDialogSize));
}

// Shared by the two move handlers, which differ only in the signal. On true the ACK has already
// been issued and the caller just emits; on false *value is left untouched. The pointer must not
// be null.
bool UpppMcu::acceptTargetDddValue(const UpppCoreMsg& msg, const char* handlerName, ushort* value)
{
    if (!acceptDataMessage(msg, 2, handlerName))
        return false;
    *value = UpppFields::u16At(msg.payload(), 0);
    sendAck(msg.transactionId());
    return true;
}

void UpppMcu::processKtestMoveAgsa(const UpppCoreMsg& msg)
{
    ushort value = 0;
    // A refused message ends here silently, as acceptDataMessage() has already done whatever
    // answering was due.
    if (acceptTargetDddValue(msg, "UpppMcu::processKtestMoveAgsa()", &value))
        emit ktestMoveAgsaReceived(value);
}

void UpppMcu::processKtestMoveManual(const UpppCoreMsg& msg)
{
    // The initial 0 is never emitted: the signal is sent only after acceptTargetDddValue() has
    // stored the received value.
    ushort value = 0;
    if (acceptTargetDddValue(msg, "UpppMcu::processKtestMoveManual()", &value))
        emit ktestMoveManualReceived(value);
}
