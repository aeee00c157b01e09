/*
 * Models the board's end of the serial protocol. Received bytes pass the deserializer to
 * handleFrame(), which acknowledges or refuses addressed frames, while processDevice() changes the
 * state of the simulated device and reports it. Reports enter a queue as numbered frames and are
 * repeated until an Ack removes them or their sendings are used up; answers and Pongs go out once,
 * outside the queue. Timers drive motion, repeats, the flush of incomplete input and the restart.
 * During a restart, input is dropped and the send functions do nothing.
 */
#include "EspBoardSim.h"

#include "SimLog.h"

#include <QCryptographicHash>

#include <utility>

using namespace ZyrProtocol;
using Payload::PayloadType;

namespace {

// The two logs behave differently when full: the received log drops its oldest part, while the
// processed log stops growing, so later frames are missing from it until clearReceived().
constexpr int ReceivedLogLimit = 4096;
constexpr int ProcessedLogLimit = 200000;
// Frames of the HMI remembered for their repeats: more than the line carries within the
// repeat window.
constexpr std::size_t AnsweredHistoryLimit = 65536;
// Waiting frames are checked at this interval, so a repeat can leave about one tick after it is
// due.
constexpr int QueueTickMs = 10;
// Steps a step-limited DC hall run counts past its target before the motor stands.
constexpr quint32 DcHallOvershootSteps = 3;

QByteArray withDefault(const QByteArray& value, const char* fallback)
{
    return value.isEmpty() ? QByteArray(fallback) : value;
}

} // namespace

EspBoardSim::EspBoardSim(QObject* parent)
    : QObject(parent)
{
    // Log stamps, due times and the repeat window all count milliseconds from here. A simulated
    // restart does not reset this clock.
    m_clock.start();

    // parse() starts this timer anew before each attempt, so it fires when the whole interval has
    // passed without one.
    m_dataTimer.setSingleShot(true);
    m_dataTimer.setInterval(DefaultDataTimeoutMs);
    connect(&m_dataTimer, &QTimer::timeout, this, &EspBoardSim::processDataTimeout);
    m_queueTimer.setInterval(QueueTickMs);
    connect(&m_queueTimer, &QTimer::timeout, this, &EspBoardSim::queuePass);
    m_motionTimer.setInterval(MotionTickMs);
    m_motionTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_motionTimer, &QTimer::timeout, this, &EspBoardSim::motionTick);
    m_restartTimer.setSingleShot(true);
    connect(&m_restartTimer, &QTimer::timeout, this, &EspBoardSim::finishRestart);
}

EspBoardSim::~EspBoardSim() = default;

// ---------------------------------------------------------------------------------------
// Receiving

void EspBoardSim::receiveBytes(const QByteArray& bytes)
{
    // Frames that arrive while the board restarts are neither logged nor answered.
    if (m_restarting || bytes.isEmpty())
        return;
    m_deserializer.addStreamData(bytes);
    parse();
}

void EspBoardSim::parse()
{
    // Handling a frame emits signals, and a slot may lead back into receiveBytes(). The nested
    // call has already added its bytes to the stream, so it can return here and leave them to the
    // outer loop, which keeps the frames in order.
    if (m_inParse)
        return;
    m_inParse = true;
    for (;;) {
        m_dataTimer.start();
        const Deserializer::ParseResult result = m_deserializer.parseData();
        if (result == Deserializer::Incomplete && skipDamagedFrameStart())
            continue;
        // A frame with a wrong CRC goes on to handleFrame() as well, because it has to be answered
        // with a Nack. Other results end the loop and leave the bytes in the stream for later
        // input or the time-out.
        if (result != Deserializer::WrongCrc && result != Deserializer::Valid)
            break;
        handleFrame(m_deserializer.messageFrame(), result == Deserializer::Valid);
        // When a restart began while the frame was handled, the stream has been flushed and the
        // data timer stopped. Another pass would start that timer again.
        if (m_restarting)
            break;
    }
    m_inParse = false;
}

bool EspBoardSim::skipDamagedFrameStart()
{
    // A complete, correct frame inside an incomplete one: the incomplete one's length
    // was damaged on the line. Resume at the good frame.
    static const QByteArray preamble = QByteArray::fromHex("a55aa55a");
    const QByteArray data = m_deserializer.streamData();
    // The search begins at 1 to pass the start of the incomplete frame itself. The four bytes can
    // also occur inside a payload, so each hit is tried in a separate deserializer and the real
    // stream is changed only for a Valid frame. With 20 damaged bytes in front of a good frame,
    // next becomes 20 and the stream is refilled from there.
    for (int next = data.indexOf(preamble, 1); next > 0; next = data.indexOf(preamble, next + 1)) {
        Deserializer probe;
        probe.addStreamData(data.mid(next));
        if (probe.parseData() == Deserializer::Valid) {
            m_deserializer.flushStreamData();
            m_deserializer.addStreamData(data.mid(next));
            return true;
        }
    }
    return false;
}

void EspBoardSim::processDataTimeout()
{
    // On a real line those bytes would have come by now: only the simulator's turn to
    // carry them was late, on a loaded machine by longer than the time-out.
    if (m_inboundPending && m_inboundPending()) {
        m_dataTimer.start();
        return;
    }
    // One more parse decides about the flush. If it handled a frame, the rest may be the start of
    // another one and gets a further interval, since parse() has started the timer again. If not,
    // the remaining bytes would block the frames behind them.
    const quint64 before = m_framesReceived;
    parse();
    if (m_framesReceived == before && m_deserializer.hasData()) {
        ++m_dataFlushes;
        m_deserializer.flushStreamData();
    }
}

void EspBoardSim::record(const MessageFrame& frame, bool crcOk)
{
    Frame seen;
    seen.driverId = frame.driverId().value();
    seen.msgCounter = frame.msgCounter().value();
    seen.repeatCounter = frame.repeatCounter().value();
    seen.type = frame.payloadRef().payloadType();
    seen.crcOk = crcOk;
    seen.atMs = m_clock.elapsed();
    // The log keeps its own clone of the payload, so an entry stays readable after the
    // deserializer has moved on to other frames.
    if (const Payload::MessagePayload* payload = frame.payloadRef().value())
        seen.payload.reset(payload->clone().release());
    // A full log loses its oldest 1024 entries in one go (4096 / 4), so the list is not shifted
    // for each new frame.
    if (m_received.size() >= ReceivedLogLimit)
        m_received.remove(0, ReceivedLogLimit / 4);
    m_received.append(seen);
    // Unlike the log, these counts are not trimmed, so they still cover frames whose entries have
    // been dropped. Damaged frames are left out.
    if (crcOk)
        ++m_typeCounts[static_cast<quint8>(seen.type)];
}

void EspBoardSim::handleFrame(const MessageFrame& frame, bool crcOk)
{
    // An Ack chosen to be lost disappears before it is logged or counted. Its frame stays in the
    // queue and is sent again when due, as if the line had swallowed the Ack.
    if (crcOk && m_ackLost && frame.payloadRef().payloadType() == PayloadType::Ack
        && m_ackLost(frame.msgCounter().value())) {
        ++m_lostAcks;
        return;
    }
    ++m_framesReceived;
    record(frame, crcOk);
    const DriverId driverId = frame.driverId().value();
    const quint32 msgCounter = frame.msgCounter().value();
    const quint8 repeatCounter = frame.repeatCounter().value();

    // A damaged frame gets its Nack and goes no further. No device sees it and no answer is
    // remembered for it, so the HMI's next sending is handled as a new frame even though its
    // repeat counter is already above 0.
    if (!crcOk) {
        ++m_crcErrors;
        auto* nack = new Payload::Nack;
        nack->nackReason().setValue(Payload::Nack::CrcError);
        sendRawFrame(driverId, msgCounter, repeatCounter, nack);
        return;
    }

    const PayloadType type = frame.payloadRef().payloadType();
    // This signal also covers Acks, Pings and repetitions, whereas frameProcessed() is emitted
    // only after processDevice() has run.
    emit frameReceived(int(driverId), int(type));

    switch (type) {
    case PayloadType::Ack:
        // Driver and counter both have to match, because with separate counters per driver two
        // waiting frames can carry the same number. An Ack that matches nothing, such as a second
        // one for the same frame, changes nothing.
        for (auto queued = m_queue.begin(); queued != m_queue.end(); ++queued) {
            if (queued->frame->driverId().value() == driverId && queued->frame->msgCounter().value() == msgCounter) {
                m_acked.append(msgCounter);
                m_queue.erase(queued);
                break;
            }
        }
        return;
    case PayloadType::Nack:
        for (auto queued = m_queue.begin(); queued != m_queue.end(); ++queued) {
            if (queued->frame->driverId().value() != driverId || queued->frame->msgCounter().value() != msgCounter)
                continue;
            // Sent again at once, or given up when it had its three sendings; the reason
            // is not looked at.
            queued->dueMs = m_clock.elapsed();
            // The pass may erase entries from the queue, which makes the iterator unusable, so the
            // loop has to end right after it.
            queuePass();
            break;
        }
        return;
    case PayloadType::Ping:
        if (m_pongsEnabled) {
            sendRawFrame(driverId, msgCounter, 0, new Payload::Pong);
            emit pongSent();
        }
        return;
    case PayloadType::Pong:
        return;
    default:
        break;
    }

    if (driverId == DriverId::Broadcast) {
        // Sent once by the HMI and never answered.
        if (m_processed.size() < ProcessedLogLimit)
            m_processed.append(m_received.last());
        // Output is not held back here as it is for addressed frames: there is no answer that the
        // reports would have to follow.
        processDevice(frame);
        emit frameProcessed(int(driverId), int(type));
        return;
    }

    // A repetition of a frame already handled: same answer again, no second action.
    const qint64 now = m_clock.elapsed();
    Answered* seen = findAnswered(driverId, msgCounter, now);
    // Only a higher repeat counter marks a repetition. After frame 7 was handled with repeat 0,
    // frame 7 with repeat 1 just gets the stored answer. Frame 7 with repeat 0 once more is taken
    // as a new frame that reuses the number, and the device acts again.
    if (seen && repeatCounter > seen->repeatCounter) {
        seen->repeatCounter = repeatCounter;
        answer(frame, seen->nack ? quint8(seen->reason) : 0);
        return;
    }

    if (m_processed.size() < ProcessedLogLimit)
        m_processed.append(m_received.last());

    // Reports caused by the frame leave after its answer.
    QByteArray held;
    // While m_holdOutput is set, writeFrame() collects the bytes there instead of emitting them. A
    // buffer that was already set is put back afterwards and receives the held bytes below, so the
    // order also holds for nested handling.
    QByteArray* outerHold = m_holdOutput;
    m_holdOutput = &held;
    const quint8 reason = processDevice(frame);
    m_holdOutput = outerHold;

    Answered answered;
    answered.repeatCounter = repeatCounter;
    answered.atMs = now;
    answered.nack = reason != 0;
    answered.reason = static_cast<Payload::Nack::NackReason>(reason);
    // Refusals are remembered too, so the repetition of a refused frame gets the same reason
    // without asking the device again.
    rememberAnswered(driverId, msgCounter, answered);

    answer(frame, reason);
    if (!held.isEmpty()) {
        if (m_holdOutput)
            m_holdOutput->append(held);
        else
            emit transmit(held);
    }
    emit frameProcessed(int(driverId), int(frame.payloadRef().payloadType()));
}

EspBoardSim::Answered* EspBoardSim::findAnswered(DriverId driverId, quint32 msgCounter, qint64 nowMs)
{
    const qint64 window = ZyrProtocol::repeatWindowMs(m_repeatDelayMs);
    // Entries are queued in the order of their times, so the expired ones are at the front and the
    // loop can stop at the first that is still inside the window. An age equal to the window still
    // counts as inside.
    while (!m_answeredOrder.empty() && nowMs - m_answeredOrder.front().second > window)
        forgetOldestAnswered();
    const auto it = m_answered.find(answeredKey(driverId, msgCounter));
    // The result points into the table itself, which lets the caller raise the stored repeat
    // counter in place. It must not be used after the table has changed.
    return it == m_answered.end() || nowMs - it->atMs > window ? nullptr : &*it;
}

void EspBoardSim::rememberAnswered(DriverId driverId, quint32 msgCounter, const Answered& answered)
{
    while (m_answeredOrder.size() >= AnsweredHistoryLimit)
        forgetOldestAnswered();
    const quint64 key = answeredKey(driverId, msgCounter);
    // A reused counter replaces its table entry, but its older place in m_answeredOrder stays
    // until its turn comes. The order list can therefore be longer than the table, and the limit
    // above is applied to the list.
    m_answered.insert(key, answered);
    m_answeredOrder.emplace_back(key, answered.atMs);
}

void EspBoardSim::forgetOldestAnswered()
{
    // Both names refer into the front element, so pop_front() has to remain the last step.
    const auto& [key, atMs] = m_answeredOrder.front();
    // A later frame with the same counter may have taken its place.
    const auto it = m_answered.find(key);
    // A key answered at 100 and again at 900 has two places in the order list but one table entry,
    // with time 900. When the place of 100 is dropped the times differ, and the newer answer
    // survives until its own place goes.
    if (it != m_answered.end() && it->atMs == atMs)
        m_answered.erase(it);
    m_answeredOrder.pop_front();
}

// An answer repeats the counters of the frame it belongs to, which is how the other side matches
// it. It is not queued: if it gets lost, the HMI's repetition fetches it again from the remembered
// answers. Switching Acks off does not silence Nacks.
void EspBoardSim::answer(const MessageFrame& frame, quint8 nackReason)
{
    const DriverId driverId = frame.driverId().value();
    const quint32 msgCounter = frame.msgCounter().value();
    const quint8 repeatCounter = frame.repeatCounter().value();
    if (nackReason == 0) {
        if (m_acksEnabled)
            sendRawFrame(driverId, msgCounter, repeatCounter, new Payload::Ack);
        return;
    }
    auto* nack = new Payload::Nack;
    nack->nackReason().setValue(static_cast<Payload::Nack::NackReason>(nackReason));
    sendRawFrame(driverId, msgCounter, repeatCounter, nack);
}

// ---------------------------------------------------------------------------------------
// Devices

quint8 EspBoardSim::processDevice(const MessageFrame& frame)
{
    using Payload::Nack;
    // The result 0 accepts the frame and leads to an Ack; another value is the reason for a Nack.
    // The payload is cast without a run-time check, so a case must test the payload type before it
    // casts, or it would read the fields of a different class.
    const PayloadType type = frame.payloadRef().payloadType();
    const Payload::MessagePayload* payload = frame.payloadRef().value();

    switch (frame.driverId().value()) {
    case DriverId::Broadcast:
        if (type == PayloadType::RequestDriverStatus) {
            ++m_statusRequests;
            sendAllStatus();
        } else if (type == PayloadType::HostInfo) {
            const auto* info = static_cast<const Payload::HostInfo*>(payload);
            m_hostName = info->hostName().value();
            m_hostSerialNo = info->serialNo().value();
            m_hostFirmwareVersion = info->firmwareVersionNo().value();
            emit hostInfoReceived();
        }
        return 0;

    case DriverId::System:
        if (type == PayloadType::Reset) {
            // The restart waits for the event loop so that the Ack can still leave. Started right
            // here, it would suppress the Ack, because sendRawFrame() sends nothing while the
            // board restarts.
            QTimer::singleShot(0, this, &EspBoardSim::restart);
            return 0;
        }
        return Nack::UnexpectedPayload;

    case DriverId::PduDcHallMotor:
        switch (type) {
        case PayloadType::DcHallStartMotor: {
            const auto* start = static_cast<const Payload::DcHallStartMotor*>(payload);
            m_dcHall.pwmDuty10th = start->pwmDuty10th().value();
            m_dcHall.stepLimited = false;
            m_dcHall.stepCounter = 0;
            // A start with the unit absent or the fault pin active is still acknowledged. The
            // refusal shows only in the status report, where the motor is not running.
            m_dcHall.running = m_dcHall.present && !m_dcHall.faultPinActive;
            break;
        }
        case PayloadType::DcHallStartMotorSteps: {
            const auto* start = static_cast<const Payload::DcHallStartMotorSteps*>(payload);
            m_dcHall.pwmDuty10th = start->pwmDuty10th().value();
            m_dcHall.stepLimited = true;
            m_dcHall.targetSteps = start->steps().value();
            m_dcHall.stepCounter = 0;
            m_dcHall.running = m_dcHall.present && !m_dcHall.faultPinActive;
            break;
        }
        case PayloadType::DcHallStopMotor:
            m_dcHall.running = false;
            break;
        case PayloadType::DcHallTestMotor:
            m_dcHall.testStatus = Payload::DcHallStatus::Started;
            // The test is played by two timers and does not touch the running flag. The result is
            // decided at 500 ms from the state at that moment, so a fault raised after the command
            // still makes the test fail.
            QTimer::singleShot(100, this, [this] {
                m_dcHall.testStatus = Payload::DcHallStatus::Running;
                reportDcHall();
            });
            QTimer::singleShot(500, this, [this] {
                m_dcHall.testStatus = m_dcHall.present && !m_dcHall.faultPinActive ? Payload::DcHallStatus::Passed
                                                                                   : Payload::DcHallStatus::Failed;
                reportDcHall();
            });
            break;
        default:
            return Nack::UnexpectedPayload;
        }
        // Both motors share this timer. The reference time is set only when the timer starts from
        // rest: without it the first tick would count the idle time as motion, and setting it
        // while the timer runs would take the time since the last tick from the other motor.
        if (m_dcHall.running && !m_motionTimer.isActive()) {
            m_lastMotionMs = m_clock.elapsed();
            m_motionTimer.start();
        }
        reportDcHall();
        return 0;

    case DriverId::AgsaStepperMotor:
        switch (type) {
        case PayloadType::StepperMotorStart: {
            const auto* start = static_cast<const Payload::StepperMotorStart*>(payload);
            m_stepper.direction = start->direction().value();
            m_stepper.runFrequency = start->runFrequency().value();
            // A negative value means a run without a step limit. motionTick() counts down only
            // from 0 upwards, so such a run goes on until a stop, a stall, a fault or a restart.
            m_stepper.remaining = -1;
            m_stepper.running = !m_stepper.faultPinActive;
            ++m_stepper.startCount;
            break;
        }
        case PayloadType::StepperMotorStartSteps: {
            const auto* start = static_cast<const Payload::StepperMotorStartSteps*>(payload);
            m_stepper.direction = start->direction().value();
            m_stepper.runFrequency = start->runFrequency().value();
            m_stepper.remaining = start->steps().value();
            // A request for 0 steps is accepted and counted as a start but does not set the motor
            // running, so no tick is needed to end it.
            m_stepper.running = !m_stepper.faultPinActive && m_stepper.remaining > 0;
            ++m_stepper.startCount;
            break;
        }
        case PayloadType::StepperMotorStop:
            m_stepper.running = false;
            ++m_stepper.stopCount;
            break;
        case PayloadType::StepperMotorChangeRunFrequency:
            m_stepper.runFrequency
                = static_cast<const Payload::StepperMotorChangeRunFrequency*>(payload)->runFrequency().value();
            // Leaving here skips the reset of the step fraction and the report below. A move in
            // progress keeps its remaining steps and just continues at the new speed from the next
            // tick.
            return 0;
        default:
            return Nack::UnexpectedPayload;
        }
        m_stepperFraction = 0.0;
        if (m_stepper.running && !m_motionTimer.isActive()) {
            m_lastMotionMs = m_clock.elapsed();
            m_motionTimer.start();
        }
        emit stepperRunningChanged(m_stepper.running);
        reportStepper();
        return 0;

    case DriverId::At24c16:
        if (type != PayloadType::EepromFlash)
            return Nack::UnexpectedPayload;
        m_eepromProductNo = static_cast<const Payload::EepromFlash*>(payload)->productNo().value();
        m_eepromSerialNo = static_cast<const Payload::EepromFlash*>(payload)->serialNo().value();
        m_eepromValid = true;
        reportEeprom();
        return 0;

    case DriverId::SpotLight:
    case DriverId::StartStopLight: {
        const bool spot = frame.driverId().value() == DriverId::SpotLight;
        Light& light = spot ? m_spotLight : m_startStopLight;
        switch (type) {
        case PayloadType::PwmSetDuty:
            light.duty = static_cast<const Payload::PwmSetDuty*>(payload)->pwmDuty().value();
            ++light.setDutyCount;
            break;
        // Fades are not played over time: the duty jumps to its end value at once, and the fade
        // times from the settings are only stored.
        case PayloadType::PwmFadeIn:
            light.duty = light.fadeInDuty;
            ++light.fadeInCount;
            break;
        case PayloadType::PwmFadeOut:
            light.duty = light.fadeOutDuty;
            ++light.fadeOutCount;
            break;
        case PayloadType::PwmFaderSettings: {
            const auto* settings = static_cast<const Payload::PwmFaderSettings*>(payload);
            light.fadeInDuty = settings->fadeInDutyPercent().value();
            light.fadeOutDuty = settings->fadeOutDutyPercent().value();
            light.fadeInTimeMs = settings->fadeInTimeMs().value();
            light.fadeOutTimeMs = settings->fadeOutTimeMs().value();
            light.faderSettingsReceived = true;
            break;
        }
        default:
            return Nack::UnexpectedPayload;
        }
        // New fader settings also come through here, so lightChanged() may be emitted although the
        // duty is the same as before.
        setLight(light, int(frame.driverId().value()));
        return 0;
    }

    case DriverId::Wifi: {
        if (type != PayloadType::WifiConfig)
            return Nack::UnexpectedPayload;
        // Passwords are kept for the simulated access point only, never printed.
        const auto* config = static_cast<const Payload::WifiConfig*>(payload);
        m_wifi.configured = true;
        m_wifi.mode = config->wifiMode().value();
        m_wifi.apSsid = config->apSsid().value();
        m_wifi.apPassword = config->apPassword().value();
        m_wifi.apIp = config->apIp().value();
        m_wifi.staSsid = config->staSsid().value();
        m_wifi.staPassword = config->staPassword().value();
        m_wifi.staDhcp = config->staDhcp().value();
        m_wifi.staStaticIp = config->staStaticIp().value();
        ++m_wifi.configCount;
        emit wifiConfigured();
        reportWifi();
        return 0;
    }

    case DriverId::Mcu:
        if (type != PayloadType::McuCommand)
            return Nack::UnexpectedPayload;
        // Without an endpoint the command is still acknowledged, but nothing acts on it.
        if (m_mcuEndpoint)
            m_mcuEndpoint->processMcuCommand(static_cast<const Payload::McuCommand*>(payload)->command().value());
        return 0;

    case DriverId::HttpServer:
        switch (type) {
        // These payloads are accepted without a look at their content, which remains available in
        // the log of received frames.
        case PayloadType::JsonMessage:
        case PayloadType::FileDownloadStartResponse:
        case PayloadType::FileDownloadDataResponse:
            return 0;
        default:
            return Nack::UnexpectedPayload;
        }

    case DriverId::SwUpdate: {
        if (type != PayloadType::SwUpdateCommand)
            return Nack::UnexpectedPayload;
        const auto* command = static_cast<const Payload::SwUpdateCommand*>(payload);
        const Payload::SwUpdateCmd cmd = command->cmd().value();
        bool success = false;
        ++m_swUpdate.commandCount;
        switch (cmd) {
        case Payload::SwUpdateCmd::Begin:
            // Begin discards whatever came before, including an image that was finished but not
            // yet taken over by a restart.
            m_swUpdate.inProgress = true;
            m_swUpdate.finished = false;
            m_swUpdate.image.clear();
            m_swUpdate.imageVersion.clear();
            m_swUpdate.nextChunk = 0;
            success = true;
            break;
        case Payload::SwUpdateCmd::Data: {
            // Written in order; a chunk sent again after a lost answer is taken once.
            const quint32 chunkNo = command->chunkNo().value();
            // With nextChunk at 5, chunk 5 is appended and chunk 4 is reported as a success
            // without being written again. Chunks 3 and 6 fail and leave the image as it is.
            success = m_swUpdate.inProgress && (chunkNo == m_swUpdate.nextChunk || chunkNo + 1 == m_swUpdate.nextChunk);
            if (success && chunkNo == m_swUpdate.nextChunk) {
                m_swUpdate.image.append(command->chunkData().value());
                m_swUpdate.nextChunk = chunkNo + 1;
            }
            break;
        }
        case Payload::SwUpdateCmd::Finish:
            // Sent again after a lost answer, it finds the image taken, as a chunk does.
            success = (m_swUpdate.inProgress || m_swUpdate.finished) && isValidFirmwareImage(m_swUpdate.image);
            // A failed check ends the update as well: further chunks are refused until a new
            // Begin. The version read from the image is only noted here and becomes the running
            // one in finishRestart().
            m_swUpdate.inProgress = false;
            m_swUpdate.finished = success;
            if (success)
                m_swUpdate.imageVersion = firmwareImageVersion(m_swUpdate.image);
            break;
        case Payload::SwUpdateCmd::Abort:
            m_swUpdate.inProgress = false;
            m_swUpdate.finished = false;
            m_swUpdate.image.clear();
            success = true;
            break;
        case Payload::SwUpdateCmd::Restart:
            success = true;
            // Deferred so that the status report and the Ack go out first. The restart then clears
            // the queue, so this report gets no repeats.
            QTimer::singleShot(0, this, &EspBoardSim::restart);
            break;
        case Payload::SwUpdateCmd::None:
            break;
        }
        // The forced failure alters only the reported result, after the command has taken effect.
        // A chunk reported as failed is already in the image, and sending it again is accepted as
        // a repetition.
        if (m_swUpdate.failNextCommand) {
            m_swUpdate.failNextCommand = false;
            success = false;
        }
        // Only the status report is dropped; the command itself is still acknowledged. Dropping
        // comes before holding, so a command set for both uses up its drops first.
        if (cmd == m_swUpdate.dropCommand && m_swUpdate.dropAnswers > 0) {
            --m_swUpdate.dropAnswers;
            return 0;
        }
        if (cmd == m_swUpdate.holdCommand) {
            // The result is fixed now, and releaseUpdateAnswers() later reports it unchanged,
            // whatever has happened to the update in between.
            m_swUpdate.heldAnswers.append({ cmd, command->transactionId().value(), success });
            return 0;
        }
        reportSwUpdate(cmd, command->transactionId().value(), success);
        return 0;
    }

    case DriverId::StartStopButton:
    case DriverId::NtcTemp:
        // Inputs only: nothing to command.
        return Nack::UnexpectedPayload;
    }
    return Nack::UnexpectedPayload;
}

void EspBoardSim::setLight(Light& light, int driverId)
{
    light.lit = light.duty > 0;
    emit lightChanged(driverId);
}

void EspBoardSim::motionTick()
{
    const qint64 now = m_clock.elapsed();
    const qint64 elapsedMs = now - m_lastMotionMs;
    m_lastMotionMs = now;

    if (m_stepper.running) {
        // Steps follow the time that has really passed, so a late tick loses no distance. At 250
        // steps per second and 100 percent, 10 ms give 2.5: two steps are made and 0.5 is kept, so
        // the next 10 ms give three.
        m_stepperFraction
            += double(m_stepper.runFrequency) * m_stepper.speedPercent / 100.0 * double(elapsedMs) / 1000.0;
        qint64 steps = qint64(m_stepperFraction);
        m_stepperFraction -= double(steps);
        if (m_stepper.remaining >= 0)
            steps = qMin(steps, m_stepper.remaining);
        // A blocked motor keeps its position and emits no steps, yet the countdown below goes on.
        // A step-limited run therefore ends at its usual time and is reported as if it had moved.
        if (steps > 0 && !m_stepper.blocked) {
            m_stepper.position += m_stepper.direction ? steps : -steps;
            emit stepperPositionChanged(m_stepper.position);
            emit stepperStepped(m_stepper.direction, int(steps));
        }
        if (m_stepper.remaining >= 0) {
            // The limit applied above keeps this from going below zero, which would turn the move
            // into a run without a limit.
            m_stepper.remaining -= steps;
            if (m_stepper.remaining == 0) {
                m_stepper.running = false;
                emit stepperRunningChanged(false);
                reportStepper();
            }
        }
    }

    if (m_dcHall.running) {
        // The speed is twice the duty value in steps per second, but at least 100: a duty value of
        // 500 gives 1000 steps per second, and 30 gives 100 instead of 60.
        const double rate = qMax<double>(100.0, double(m_dcHall.pwmDuty10th) * 2.0);
        m_dcHallFraction += rate * double(elapsedMs) / 1000.0;
        const quint32 steps = quint32(m_dcHallFraction);
        m_dcHallFraction -= double(steps);
        m_dcHall.stepCounter += steps;
        m_dcHall.runTimeMs += quint64(elapsedMs);
        if (m_dcHall.stepLimited && m_dcHall.stepCounter >= m_dcHall.targetSteps) {
            // The final count does not depend on how far the last tick went. A run of 100 steps
            // ends at 103, even if this tick had carried the counter to 110.
            m_dcHall.stepCounter = m_dcHall.targetSteps + DcHallOvershootSteps;
            m_dcHall.running = false;
            reportDcHall();
        }
    }

    // The timer may stop only when both motors stand, since either of them may still need it.
    if (!m_stepper.running && !m_dcHall.running)
        m_motionTimer.stop();
}

void EspBoardSim::setButtonPressed(bool pressed)
{
    m_buttonPressed = pressed;
    emit buttonChanged(pressed);
    reportButton();
}

void EspBoardSim::setButtonValid(bool valid)
{
    m_buttonValid = valid;
    reportButton();
}

void EspBoardSim::setNtcReading(quint32 adc, bool valid)
{
    m_ntcReading = adc;
    m_ntcValid = valid;
    reportNtc();
}

void EspBoardSim::setEeprom(const QByteArray& productNo, const QByteArray& serialNo, bool valid)
{
    m_eepromProductNo = productNo;
    m_eepromSerialNo = serialNo;
    m_eepromValid = valid;
    reportEeprom();
}

void EspBoardSim::setStepperFault(bool active)
{
    // Clearing the fault does not bring the motor back: the running flag stays off until a new
    // start command. The status is reported in both directions, even if the motor was at rest.
    m_stepper.faultPinActive = active;
    if (active && m_stepper.running) {
        m_stepper.running = false;
        emit stepperRunningChanged(false);
    }
    reportStepper();
}

// Stops the motor without setting the fault pin, so the report shows only that it no longer runs.
// The remaining steps are left as they were, and a motor already at rest causes no report.
void EspBoardSim::stallStepper()
{
    if (!m_stepper.running)
        return;
    m_stepper.running = false;
    emit stepperRunningChanged(false);
    reportStepper();
}

void EspBoardSim::setDcHallFault(bool active)
{
    m_dcHall.faultPinActive = active;
    if (active)
        m_dcHall.running = false;
    reportDcHall();
}

void EspBoardSim::setPduPresent(bool present)
{
    m_dcHall.present = present;
    reportDcHall();
}

// ---------------------------------------------------------------------------------------
// Reports

void EspBoardSim::reportButton()
{
    auto* status = new Payload::DiscreteStatus;
    status->valid().setValue(m_buttonValid);
    // Active low: a pressed button pulls the input down.
    status->discreteHigh().setValue(!m_buttonPressed);
    sendFrame(DriverId::StartStopButton, status);
}

void EspBoardSim::reportNtc()
{
    auto* status = new Payload::AdcStatus;
    status->valid().setValue(m_ntcValid);
    status->adcVoltage().setValue(m_ntcReading);
    sendFrame(DriverId::NtcTemp, status);
}

void EspBoardSim::reportEeprom()
{
    auto* status = new Payload::EepromStatus;
    status->valid().setValue(m_eepromValid);
    status->productNo().setValue(m_eepromProductNo);
    status->serialNo().setValue(m_eepromSerialNo);
    sendFrame(DriverId::At24c16, status);
}

void EspBoardSim::reportStepper()
{
    auto* status = new Payload::StepperMotorStatus;
    status->valid().setValue(m_stepper.valid);
    status->motorRunning().setValue(m_stepper.running);
    status->faultPinActive().setValue(m_stepper.faultPinActive);
    sendFrame(DriverId::AgsaStepperMotor, status);
}

void EspBoardSim::reportDcHall()
{
    auto* status = new Payload::DcHallStatus;
    status->valid().setValue(m_dcHall.present);
    status->faultPinActive().setValue(m_dcHall.faultPinActive);
    status->motorRunning().setValue(m_dcHall.running);
    status->motorRunTime().setValue(m_dcHall.runTimeMs);
    status->motorTestStatus().setValue(m_dcHall.testStatus);
    status->stepCounter().setValue(m_dcHall.stepCounter);
    sendFrame(DriverId::PduDcHallMotor, status);
}

void EspBoardSim::reportWifi()
{
    using Payload::WifiMode;
    const bool ap = m_wifi.mode == WifiMode::MODE_AP || m_wifi.mode == WifiMode::MODE_AP_STA;
    const bool sta = m_wifi.mode == WifiMode::MODE_STA || m_wifi.mode == WifiMode::MODE_AP_STA;
    auto* status = new Payload::WifiStatus;
    // Valid needs a configuration received since the last restart, because restart() resets this
    // state. Addresses of a role that the mode does not include are sent empty.
    status->valid().setValue(m_wifi.configured && m_wifi.mode != WifiMode::MODE_OFF);
    status->apIp().setValue(ap ? withDefault(m_wifi.apIp, "192.168.4.1") : QByteArray());
    status->apMac().setValue(ap ? QByteArray("02:5a:59:52:00:01") : QByteArray());
    // With DHCP on, the station reports a fixed simulated lease and ignores the configured static
    // address.
    status->staIp().setValue(sta ? (m_wifi.staDhcp ? QByteArray("192.168.1.77") : m_wifi.staStaticIp) : QByteArray());
    status->staMac().setValue(sta ? QByteArray("02:5a:59:52:00:02") : QByteArray());
    sendFrame(DriverId::Wifi, status);
}

void EspBoardSim::reportSystem()
{
    auto* status = new Payload::SystemStatus;
    status->status().setValue(Payload::SystemStatus::Undefined);
    status->freeHeapSize().setValue(183200);
    // The totals are read before this report is sent, so it does not include itself. The sent
    // count grows with each written frame, repeats and answers included, and a restart does not
    // reset it.
    status->messageNumTx().setValue(quint32(m_framesSent));
    status->messageNumRx().setValue(quint32(m_framesReceived));
    status->messageNumRxErrors().setValue(quint32(m_crcErrors));
    status->messageNumTxTimeouts().setValue(quint32(m_txTimeouts));
    sendFrame(DriverId::System, status);
}

namespace {

const QByteArray FirmwareVersionTag = "ZYRFWVER:";
const int FirmwareDigestSize = 32;

} // namespace

// Builds an optional tag line with the version, then the body, then a SHA-256 digest over both.
// Version "1.2" with a body of 10 bytes gives 9 + 3 + 1 + 10 + 32 = 55 bytes. An empty version
// leaves the tag line out.
QByteArray EspBoardSim::makeFirmwareImage(const QByteArray& body, const QString& version)
{
    QByteArray image;
    if (!version.isEmpty())
        image = FirmwareVersionTag + version.toUtf8() + '\n';
    image += body;
    return image + QCryptographicHash::hash(image, QCryptographicHash::Sha256);
}

bool EspBoardSim::isValidFirmwareImage(const QByteArray& image)
{
    // With 32 bytes or fewer there is no content in front of the digest, so such an image is
    // refused before anything is hashed.
    if (image.size() <= FirmwareDigestSize)
        return false;
    const QByteArray content = image.left(image.size() - FirmwareDigestSize);
    return QCryptographicHash::hash(content, QCryptographicHash::Sha256) == image.right(FirmwareDigestSize);
}

QString EspBoardSim::firmwareImageVersion(const QByteArray& image)
{
    if (!image.startsWith(FirmwareVersionTag))
        return QString();
    // The first line break ends the version. In "ZYRFWVER:1.2" followed by a line break, end is 12
    // and the tag is 9 long, so the 3 characters from position 9 are taken. An image without the
    // tag or the line break yields an empty version.
    const int end = image.indexOf('\n');
    return end < 0 ? QString()
                   : QString::fromUtf8(image.mid(FirmwareVersionTag.size(), end - FirmwareVersionTag.size()));
}

void EspBoardSim::reportSwUpdate(Payload::SwUpdateCmd cmd, quint32 transactionId, bool success)
{
    auto* status = new Payload::SwUpdateStatus;
    status->valid().setValue(true);
    status->cmd().setValue(cmd);
    status->success().setValue(success);
    status->transactionId().setValue(transactionId);
    // This is the version the board runs now. The version of an image just received appears here
    // only after the restart that takes it over.
    status->swVersionNo().setValue(m_swUpdate.firmwareVersion.toUtf8());
    sendFrame(DriverId::SwUpdate, status);
}

void EspBoardSim::releaseUpdateAnswers()
{
    // Holding is switched off and the list taken out before the first answer leaves. Sending can
    // run slots that bring in new commands; those are then answered directly and cannot change the
    // list while it is being walked.
    m_swUpdate.holdCommand = Payload::SwUpdateCmd::None;
    const QVector<SwUpdate::HeldAnswer> held = std::exchange(m_swUpdate.heldAnswers, {});
    for (const SwUpdate::HeldAnswer& answer : held)
        reportSwUpdate(answer.cmd, answer.transactionId, answer.success);
}

// Sends eight separate frames, each queued with its own counter and waiting for its own Ack, so a
// lost one is repeated without the others.
void EspBoardSim::sendAllStatus()
{
    reportSystem();
    reportDcHall();
    reportStepper();
    reportEeprom();
    reportButton();
    reportNtc();
    reportWifi();
    reportSwUpdate(Payload::SwUpdateCmd::None, 0, true);
}

quint32 EspBoardSim::sendJsonRequest(const QByteArray& json)
{
    auto* message = new Payload::JsonMessage;
    message->json().setValue(json);
    return sendFrame(DriverId::HttpServer, message);
}

quint32 EspBoardSim::sendMcuReply(const QByteArray& upppBytes)
{
    auto* reply = new Payload::McuReply;
    reply->reply().setValue(upppBytes);
    return sendFrame(DriverId::Mcu, reply);
}

// ---------------------------------------------------------------------------------------
// Sending

void EspBoardSim::writeFrame(MessageFrame& frame, bool spoilCrc)
{
    // The frame is serialized anew for each sending, because its repeat counter changes between
    // sendings and belongs to the bytes on the line.
    m_serializer.serialize(frame);
    QByteArray bytes = m_serializer.serializedData();
    // The budget of frames to damage is shared by answers, reports and repeats, and is used up in
    // the order in which they are written.
    if (m_corruptFrames > 0) {
        --m_corruptFrames;
        spoilCrc = true;
    }
    // An exclusive-or with a value other than 0 changes the byte in any case, so the spoiled frame
    // is sure to differ from the correct one. Its length stays the same.
    if (spoilCrc)
        bytes[bytes.size() - 1] = char(bytes.at(bytes.size() - 1) ^ 0x5A);
    ++m_framesSent;
    if (m_holdOutput)
        m_holdOutput->append(bytes);
    else
        emit transmit(bytes);
}

// Takes over the payload at once, so it is freed even when a restart refuses the frame. Returns
// the counter of the queued frame, by which its Ack or its giving up can be found later, or 0 if
// nothing was queued.
quint32 EspBoardSim::sendFrame(DriverId driverId, Payload::MessagePayload* payload)
{
    std::unique_ptr<Payload::MessagePayload> owned(payload);
    if (m_restarting)
        return 0;
    auto frame = std::make_unique<MessageFrame>();
    frame->driverId().setValue(driverId);
    // The reference makes the increment below act on the chosen counter. Two frames for one driver
    // and then one for another carry 1, 2, 1 with separate counters, and 1, 2, 3 with the common
    // one.
    quint32& counter = m_countsPerDriver ? m_driverCounters[quint8(driverId)] : m_msgCounter;
    const quint32 msgCounter = ++counter;
    frame->msgCounter().setValue(msgCounter);
    frame->repeatCounter().setValue(0);
    frame->payloadRef().setValue(std::move(owned));
    // The entry is due immediately, so the pass below already makes its first sending. Later
    // sendings come from the queue timer or from a Nack.
    m_queue.push_back(QueueEntry{ m_clock.elapsed(), std::move(frame) });
    queuePass();
    return msgCounter;
}

// Sends one frame with the counters given by the caller, without queueing or repeating it. The
// payload is owned by this function from the call on.
void EspBoardSim::sendRawFrame(DriverId driverId, quint32 msgCounter, quint8 repeatCounter,
                               Payload::MessagePayload* payload, bool spoilCrc)
{
    MessageFrame frame;
    frame.driverId().setValue(driverId);
    frame.msgCounter().setValue(msgCounter);
    frame.repeatCounter().setValue(repeatCounter);
    // The frame takes the payload before the restart check, so that it is freed on that path as
    // well.
    frame.payloadRef().setValue(std::unique_ptr<Payload::MessagePayload>(payload));
    if (m_restarting)
        return;
    writeFrame(frame, spoilCrc);
}

// These bytes are not counted, spoiled or held back. Sent while a frame is being handled, they go
// out ahead of that frame's answer.
void EspBoardSim::sendRawBytes(const QByteArray& bytes)
{
    if (!m_restarting && !bytes.isEmpty())
        emit transmit(bytes);
}

void EspBoardSim::queuePass()
{
    const qint64 now = m_clock.elapsed();
    for (size_t i = 0; i < m_queue.size();) {
        QueueEntry& entry = m_queue[i];
        if (entry.dueMs > now) {
            ++i;
            continue;
        }
        const quint8 repeatCounter = entry.frame->repeatCounter().value();
        // The repeat counter in the queue tells how many sendings have been made, so the first one
        // carries 0. With three sendings and a delay D they leave at 0, D and 2D; the entry then
        // waits one more delay for its Ack and is given up at 3D.
        if (repeatCounter < MaxTransmissions) {
            // A sending the line loses still counts as one.
            if (repeatCounter != 0 || !m_firstSendingLost || !m_firstSendingLost(entry.frame->msgCounter().value()))
                writeFrame(*entry.frame);
            entry.frame->repeatCounter().setValue(quint8(repeatCounter + 1));
            entry.dueMs = now + m_repeatDelayMs + m_repeatLagMs;
            ++i;
        } else {
            m_givenUp.append(entry.frame->msgCounter().value());
            ++m_txTimeouts;
            // Erasing moves the next entry to position i, so i must not be advanced here or that
            // entry would be skipped.
            m_queue.erase(m_queue.begin() + std::ptrdiff_t(i));
        }
    }
    // The timer runs only while frames are waiting for an Ack.
    if (m_queue.empty())
        m_queueTimer.stop();
    else if (!m_queueTimer.isActive())
        m_queueTimer.start();
}

// ---------------------------------------------------------------------------------------
// Restart

void EspBoardSim::restart()
{
    // A restart requested during a running one is ignored and does not lengthen it.
    if (m_restarting)
        return;
    qCInfo(lcSim) << "EspBoardSim::restart() board restarts for" << m_restartMs << "ms";
    // Set before the rest, so that frames which the MCU endpoint or a slot tries to send during
    // the steps below are refused.
    m_restarting = true;
    // Waiting frames are forgotten without being listed as given up or counted as time-outs.
    m_queue.clear();
    m_queueTimer.stop();
    m_dataTimer.stop();
    m_deserializer.flushStreamData();
    m_motionTimer.stop();
    m_stepper.running = false;
    m_stepper.remaining = -1;
    m_dcHall.running = false;
    m_spotLight = Light();
    m_startStopLight = Light();
    m_wifi = Wifi();
    // The counters begin again, so the first frame after the restart carries 1.
    m_msgCounter = 0;
    m_driverCounters.fill(0);
    // Only the held answers go. The other update state has to survive until finishRestart(), which
    // needs it to take over a finished image.
    m_swUpdate.heldAnswers.clear();
    // The repetition of a frame handled before the restart finds no stored answer afterwards and
    // is carried out as a new frame.
    m_answered.clear();
    m_answeredOrder.clear();
    if (m_mcuEndpoint)
        m_mcuEndpoint->processBoardRestart();
    emit lightChanged(int(DriverId::SpotLight));
    emit lightChanged(int(DriverId::StartStopLight));
    m_restartTimer.start(m_restartMs);
}

void EspBoardSim::finishRestart()
{
    // Cleared before restarted() is emitted, so that slots of that signal can already make the
    // board send.
    m_restarting = false;
    if (m_swUpdate.finished) {
        // A finished image becomes the running firmware now. One without a version tag takes the
        // version preset in updateVersion; without a finished image the running version stays.
        m_swUpdate.firmwareVersion
            = m_swUpdate.imageVersion.isEmpty() ? m_swUpdate.updateVersion : m_swUpdate.imageVersion;
        m_swUpdate.finished = false;
    }
    // An update that was only partly received does not continue after the restart; its next chunk
    // is refused until a new Begin.
    m_swUpdate.inProgress = false;
    qCInfo(lcSim) << "EspBoardSim::finishRestart() firmware" << m_swUpdate.firmwareVersion;
    emit restarted();
}

// ---------------------------------------------------------------------------------------
// Inspection

QVector<EspBoardSim::Frame> EspBoardSim::receivedFrames(PayloadType type) const
{
    // Returns copies in order of arrival, repetitions included. Damaged frames are left out
    // because their type may itself be wrong, and in a long run the oldest entries may already
    // have been trimmed.
    QVector<Frame> frames;
    for (const Frame& frame : m_received) {
        if (frame.type == type && frame.crcOk)
            frames.append(frame);
    }
    return frames;
}

QVector<EspBoardSim::Frame> EspBoardSim::receivedFrames(DriverId driverId, PayloadType type) const
{
    QVector<Frame> frames;
    for (const Frame& frame : m_received) {
        if (frame.type == type && frame.driverId == driverId && frame.crcOk)
            frames.append(frame);
    }
    return frames;
}

void EspBoardSim::clearReceived()
{
    // Only the two logs are emptied. The counts per type, the totals and the remembered answers
    // stay, so a repetition is still recognised afterwards.
    m_received.clear();
    m_processed.clear();
}
