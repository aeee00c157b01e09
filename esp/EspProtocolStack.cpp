#include "EspProtocolStack.h"

#include "EspDeviceDriver.h"
#include "EspLog.h"

#include <algorithm>

using namespace ZyrProtocol;
using Payload::PayloadType;

EspProtocolStack::EspProtocolStack(QObject* parent)
    : EspSerialDriver(parent)
{
    m_clock.start();

    // Precise: a coarse timer may fire 5 % early, and the link's limits are exact.
    m_aliveTimer.setSingleShot(true);
    m_aliveTimer.setTimerType(Qt::PreciseTimer);
    m_aliveTimer.setInterval(DefaultAliveTimeoutMs);
    m_aliveDelayTimer.setSingleShot(true);
    m_aliveDelayTimer.setTimerType(Qt::PreciseTimer);
    m_aliveDelayTimer.setInterval(DefaultAliveDelayMs);
    // Coarse, unlike the limits above: Qt moves coarse timers of whole and half seconds onto
    // the same half-second marks, so the pings share their wake-ups with the HMI status and
    // the watchdog instead of waking an idle program twice more each second. Once there,
    // a ping goes out every 500 ms exactly; the first few may come up to 25 ms early.
    m_pingTimer.setInterval(DefaultPingIntervalMs);
    m_queueTimer.setInterval(DefaultQueueIntervalMs);

    connect(&m_aliveTimer, &QTimer::timeout, this, &EspProtocolStack::processAliveTimeout);
    connect(&m_pingTimer, &QTimer::timeout, this, &EspProtocolStack::processPingTimeout);
    connect(&m_queueTimer, &QTimer::timeout, this, &EspProtocolStack::processTimeoutQueueObserver);
    connect(&m_aliveDelayTimer, &QTimer::timeout, this, &EspProtocolStack::delayedAliveChanged);
    // First receiver of aliveChanged: the status request goes out before anyone else reacts.
    connect(this, &EspProtocolStack::aliveChanged, this, &EspProtocolStack::processAliveChanged);

    m_pingTimer.start();
}

EspProtocolStack::~EspProtocolStack() = default;

void EspProtocolStack::registerDriver(EspDeviceDriver* driver)
{
    if (!driver)
        return;
    m_drivers[static_cast<quint8>(driver->driverId())] = driver;
}

void EspProtocolStack::unregisterDriver(EspDeviceDriver* driver)
{
    if (!driver)
        return;
    EspDeviceDriver*& slot = m_drivers[static_cast<quint8>(driver->driverId())];
    if (slot == driver)
        slot = nullptr;
}

int EspProtocolStack::queuedFrameCount() const
{
    int count = 0;
    for (const QueueEntry& entry : m_queue) {
        if (entry.frame)
            ++count;
    }
    return count;
}

QString EspProtocolStack::queueState() const
{
    const qint64 now = m_clock.elapsed();
    int held = 0;
    int onLine = 0;
    int later = 0;
    QStringList first;
    for (const QueueEntry& entry : m_queue) {
        if (!entry.frame)
            continue;
        held += entry.webHeld ? 1 : 0;
        onLine += entry.onLine ? 1 : 0;
        later += entry.dueMs > now ? 1 : 0;
        if (first.size() < 4)
            first.append(QStringLiteral("%1/%2 type %3 due %4 ms%5%6")
                             .arg(entry.frame->msgCounter().value())
                             .arg(entry.frame->repeatCounter().value())
                             .arg(int(entry.frame->payloadRef().payloadType()))
                             .arg(entry.dueMs - now)
                             .arg(entry.onLine ? QStringLiteral(" on line ") + QString::number(entry.seq) : QString())
                             .arg(entry.webHeld ? QStringLiteral(" held") : QString()));
    }
    return QStringLiteral("queue: %1 frames, %2 held (%3 bytes), %4 on the line, %5 due later; timer %6, pass %7, "
                          "receiving %8, repeats held %9; first: %10; %11")
        .arg(queuedFrameCount())
        .arg(held)
        .arg(m_webHeldBytes)
        .arg(onLine)
        .arg(later)
        .arg(m_queueTimer.isActive() ? QStringLiteral("running") : QStringLiteral("stopped"))
        .arg(m_inQueuePass ? QStringLiteral("running") : QStringLiteral("idle"))
        .arg(isReceiving() ? QStringLiteral("yes") : QStringLiteral("no"))
        .arg(m_repeatsHeld ? QStringLiteral("yes") : QStringLiteral("no"))
        .arg(first.join(QStringLiteral(", ")))
        .arg(lineState());
}

bool EspProtocolStack::queueMessageFrame(DriverId driverId, quint32 msgCounter, quint8 repeatCounter,
                                         std::unique_ptr<Payload::MessagePayload> payload)
{
    if (!payload)
        return false;
    const PayloadType type = payload->payloadType();

    // Note the driver's answer to the frame being dispatched, so that a repetition of
    // that frame gets the same answer without being handled again. The frame is taken only
    // while the link is alive, so the answer goes out; should the link die while the driver
    // runs, the repeat gets it.
    if (m_dispatching && (type == PayloadType::Ack || type == PayloadType::Nack) && m_dispatching->driverId == driverId
        && m_dispatching->msgCounter == msgCounter && m_dispatching->repeatCounter == repeatCounter) {
        m_dispatching->answered = true;
        m_dispatching->answer = type;
        if (type == PayloadType::Nack)
            m_dispatching->nackReason = static_cast<const Payload::Nack&>(*payload).nackReason().value();
    }

    auto frame = std::make_unique<MessageFrame>();
    frame->driverId().setValue(driverId);
    frame->msgCounter().setValue(msgCounter);
    frame->repeatCounter().setValue(repeatCounter);
    frame->payloadRef().setValue(std::move(payload));
    if (!isOpen() || (!m_alive && type != PayloadType::Ping && !waitsForLink(*frame)))
        return false;
    QueueEntry entry{ m_clock.elapsed(), std::move(frame) };
    entry.linkLosses = m_linkLosses;
    if (laneOf(*entry.frame) == Lane::Web) {
        entry.webHeld = true;
        m_webHeldBytes += entry.frame->size();
    }
    m_queue.push_back(std::move(entry));
    processTimeoutQueueObserver();
    return true;
}

void EspProtocolStack::processTimeoutQueueObserver()
{
    if (m_inQueuePass) {
        m_queuePassPending = true;
        return;
    }
    m_inQueuePass = true;
    do {
        m_queuePassPending = false;
        queuePass();
    } while (m_queuePassPending);
    m_inQueuePass = false;

    // Entries removed during the pass are only marked; drop them now.
    m_queue.erase(std::remove_if(m_queue.begin(), m_queue.end(), [](const QueueEntry& entry) { return !entry.frame; }),
                  m_queue.end());
    // The timer only runs while frames wait for their repeat, so an idle link wakes nobody.
    if (m_queue.empty())
        m_queueTimer.stop();
    else if (!m_queueTimer.isActive())
        m_queueTimer.start();
}

bool EspProtocolStack::isRepeated(const MessageFrame& frame)
{
    const PayloadType type = frame.payloadRef().payloadType();
    return type != PayloadType::Ack && type != PayloadType::Nack && type != PayloadType::Ping
        && frame.driverId().value() != DriverId::Broadcast;
}

bool EspProtocolStack::isRepeatDue(const QueueEntry& entry, qint64 now) const
{
    const MessageFrame* frame = entry.frame.get();
    if (!frame || entry.onLine || entry.dueMs > now || frame->repeatCounter().value() == 0)
        return false;
    return isRepeated(*frame);
}

void EspProtocolStack::queuePass()
{
    qint64 now = m_clock.elapsed();
    // An acknowledgement may wait unread on the port (after a stall of the event loop), or
    // read but behind the frame being handed out now: take it in before repeating, so an
    // acknowledged frame is never sent again.
    bool holdRepeats = false;
    if (std::any_of(m_queue.cbegin(), m_queue.cend(),
                    [&](const QueueEntry& entry) { return isRepeatDue(entry, now); })) {
        if (isReceiving()) {
            holdRepeats = true;
            m_repeatsHeld = true;
        } else {
            readWaitingInput();
            now = m_clock.elapsed();
        }
    }
    // By index: a frame given up calls out, and the queue may grow meanwhile.
    for (std::size_t i = 0; i < m_queue.size(); ++i) {
        MessageFrame* frame = m_queue[i].frame.get();
        if (!frame || m_queue[i].onLine || m_queue[i].dueMs > now || (holdRepeats && isRepeatDue(m_queue[i], now)))
            continue;
        // Its transmissions would be spent on a link that may carry nothing.
        if (!m_alive && frame->repeatCounter().value() == 0 && waitsForLink(*frame))
            continue;
        // Web frames go to the line one after the other as it drains, so that the link's
        // own frames never wait behind many of them; their repeat time has not begun.
        if (m_queue[i].webHeld) {
            if (isOpen() && !isReadyForWeb()) {
                requestWebRoom();
                continue;
            }
            releaseWebHeld(m_queue[i]);
        }

        const PayloadType type = frame->payloadRef().payloadType();
        const quint8 repeatCounter = frame->repeatCounter().value();
        if (repeatCounter == 0 && type != PayloadType::Ack && type != PayloadType::Nack)
            stampCounter(*frame);
        if (!isRepeated(*frame)) {
            sendMessageFrame(frame);
            removeQueued(i);
        } else if (repeatCounter < MaxTransmissions) {
            const bool sent = sendMessageFrame(frame);
            frame->repeatCounter().setValue(quint8(repeatCounter + 1));
            // Counted from the write, not from the pass's start: a pass held up between
            // two frames must not cut the peer's time to answer the later one; and from
            // when the line has carried the frame, which may wait for the line first.
            const int leavesInMs = sent ? lastFrameLeavesInMs() : 0;
            m_queue[i].onLine = leavesInMs < 0;
            m_queue[i].seq = lastFrameSeq();
            m_queue[i].dueMs = m_clock.elapsed() + qMax(0, leavesInMs) + m_repeatDelayMs;
        } else {
            giveUp(i);
        }
    }
}

void EspProtocolStack::giveUp(std::size_t index)
{
    const MessageFrame& frame = *m_queue[index].frame;
    const quint32 msgCounter = frame.msgCounter().value();
    qCWarning(lcEsp) << "EspProtocolStack::processTimeoutQueueObserver() Remove message due to timeout" << msgCounter
                     << frame.repeatCounter().value();
    removeQueued(index);
    frameNacked(msgCounter, Payload::Nack::Timeout);
}

void EspProtocolStack::giveUpFromBeforeTheLoss()
{
    // With the link's own timing they were given up long before; a slower repeat keeps
    // them longer. A web answer waits for the link on purpose.
    QVector<QPair<DriverId, quint32>> stale;
    for (const QueueEntry& entry : m_queue) {
        if (entry.frame && entry.linkLosses != m_linkLosses && isRepeated(*entry.frame) && !waitsForLink(*entry.frame))
            stale.append({ entry.frame->driverId().value(), entry.frame->msgCounter().value() });
    }
    // Looked up one by one: giving one up calls out, and the queue may change meanwhile.
    for (const auto& frame : stale) {
        const int index = findQueued(frame.first, frame.second);
        if (index >= 0)
            giveUp(std::size_t(index));
    }
}

void EspProtocolStack::releaseWebHeld(QueueEntry& entry)
{
    if (!entry.webHeld)
        return;
    entry.webHeld = false;
    m_webHeldBytes -= entry.frame ? entry.frame->size() : 0;
}

void EspProtocolStack::stampCounter(MessageFrame& frame)
{
    // Compared as a distance: the counter runs on through 2^32.
    if (qint32(frame.msgCounter().value() - m_lastWireCounter) <= 0)
        frame.msgCounter().setValue(incMsgCounter());
    if (qint32(frame.msgCounter().value() - m_lastWireCounter) > 0)
        m_lastWireCounter = frame.msgCounter().value();
}

void EspProtocolStack::frameWentOut(quint64 seq, int leavesInMs)
{
    for (QueueEntry& entry : m_queue) {
        if (entry.frame && entry.onLine && entry.seq == seq) {
            entry.onLine = false;
            entry.dueMs = m_clock.elapsed() + leavesInMs + m_repeatDelayMs;
            return;
        }
    }
}

void EspProtocolStack::webLaneDrained()
{
    if (m_webHeldBytes > 0)
        processTimeoutQueueObserver();
}

void EspProtocolStack::receivePassEnded()
{
    if (!m_repeatsHeld)
        return;
    m_repeatsHeld = false;
    processTimeoutQueueObserver();
}

int EspProtocolStack::findQueued(DriverId driverId, quint32 msgCounter) const
{
    for (std::size_t i = 0; i < m_queue.size(); ++i) {
        const MessageFrame* frame = m_queue[i].frame.get();
        if (frame && frame->driverId().value() == driverId && frame->msgCounter().value() == msgCounter)
            return int(i);
    }
    return -1;
}

void EspProtocolStack::removeQueued(std::size_t index)
{
    releaseWebHeld(m_queue[index]);
    if (m_inQueuePass) {
        m_queue[index].frame.reset();
        return;
    }
    m_queue.erase(m_queue.begin() + std::ptrdiff_t(index));
    // The last frame acknowledged: nothing left to repeat, no time-out to wake for.
    if (m_queue.empty())
        m_queueTimer.stop();
}

void EspProtocolStack::processMessageFrame(const MessageFrame& frame, Deserializer::ParseResult result)
{
    const DriverId driverId = frame.driverId().value();
    const quint32 msgCounter = frame.msgCounter().value();
    const quint8 repeatCounter = frame.repeatCounter().value();

    if (result == Deserializer::WrongCrc) {
        auto nack = std::make_unique<Payload::Nack>();
        nack->nackReason().setValue(Payload::Nack::CrcError);
        queueMessageFrame(driverId, msgCounter, repeatCounter, std::move(nack));
        return;
    }

    switch (frame.payloadRef().payloadType()) {
    case PayloadType::Nack: {
        const int index = findQueued(driverId, msgCounter);
        if (index >= 0) {
            m_queue[index].dueMs = m_clock.elapsed();
            processTimeoutQueueObserver();
        }
        break;
    }
    case PayloadType::Pong:
        setAlive(true);
        m_aliveTimer.start();
        break;
    case PayloadType::Ack: {
        const int index = findQueued(driverId, msgCounter);
        if (index >= 0) {
            removeQueued(index);
            frameAcked(msgCounter);
        }
        break;
    }
    default:
        dispatch(frame);
        break;
    }
}

int EspProtocolStack::repeatWindowMs() const
{
    return m_repeatWindowMs > 0 ? m_repeatWindowMs : ZyrProtocol::repeatWindowMs(m_repeatDelayMs);
}

bool EspProtocolStack::waitsForLink(const MessageFrame& frame)
{
    const PayloadType type = frame.payloadRef().payloadType();
    return frame.driverId().value() == DriverId::HttpServer && type != PayloadType::Ack && type != PayloadType::Nack;
}

void EspProtocolStack::dispatch(const MessageFrame& frame)
{
    const DriverId driverId = frame.driverId().value();
    EspDeviceDriver* driver = registeredDriver(driverId);
    if (!driver)
        return;
    // A status report is a state: its driver acts only on a change, so a report that comes
    // again does no harm, and one that only looks like a repeat (a board that restarted and
    // lost its first sending) must not be lost.
    if (!EspReceivedHistory::isTakenOnce(frame.payloadRef().payloadType())) {
        driver->processMessageFrame(frame);
        return;
    }

    const quint32 msgCounter = frame.msgCounter().value();
    const quint8 repeatCounter = frame.repeatCounter().value();
    const QByteArray content = EspReceivedHistory::contentOf(frame);
    const qint64 now = m_clock.elapsed();
    m_history.setWindow(repeatWindowMs());

    // The peer repeats a frame whose acknowledgement it missed: the same frame again with a
    // higher repeat counter. Answer it again as the driver did, but do not let the driver
    // act on it twice.
    if (const EspReceivedHistory::Entry* seen
        = m_history.findRepeat(driverId, msgCounter, repeatCounter, content, now)) {
        if (!seen->answered)
            return;
        if (seen->answer == PayloadType::Ack) {
            queueMessageFrame(driverId, msgCounter, repeatCounter, std::make_unique<Payload::Ack>());
        } else {
            auto nack = std::make_unique<Payload::Nack>();
            nack->nackReason().setValue(seen->nackReason);
            queueMessageFrame(driverId, msgCounter, repeatCounter, std::move(nack));
        }
        return;
    }
    // Its answer could not go out now: taken, it would run unacknowledged and the board,
    // repeating it, would get an Ack with no answer to follow. It is taken at a repeat that
    // comes once the link is back; one the board gives up never ran.
    if (!m_alive || !isOpen())
        return;

    EspReceivedHistory::Entry& entry = m_history.remember(driverId, msgCounter, repeatCounter, content, now);
    entry.dispatching = true;
    EspReceivedHistory::Entry* outer = m_dispatching;
    m_dispatching = &entry;
    driver->processMessageFrame(frame);
    m_dispatching = outer;
    entry.dispatching = false;
}

void EspProtocolStack::setAlive(bool alive)
{
    if (alive == m_alive)
        return;
    m_alive = alive;
    if (alive) {
        m_aliveDelayTimer.start();
    } else {
        qCCritical(lcEsp) << "EspProtocolStack::setAlive() died";
        ++m_linkLosses;
        // The received frames stay remembered: a lost link is often only lost Pongs, and the
        // board goes on repeating what it sent before. A board that restarted shows itself
        // by a counter that comes again with a new frame.
        emit aliveChanged(false);
    }
}

void EspProtocolStack::processAliveTimeout()
{
    setAlive(false);
}

void EspProtocolStack::processPingTimeout()
{
    const quint32 counter = incMsgCounter();
    // A line that takes nothing holds one Ping: more of them would only wait behind it.
    if (waitingCount(PayloadType::Ping) > 0)
        return;
    queueMessageFrame(DriverId::System, counter, 0, std::make_unique<Payload::Ping>());
}

void EspProtocolStack::delayedAliveChanged()
{
    qCInfo(lcEsp) << "EspProtocolStack::delayedAliveChanged()";
    emit aliveChanged(m_alive);
}

void EspProtocolStack::processAliveChanged(bool bAlive)
{
    if (!bAlive)
        return;
    giveUpFromBeforeTheLoss();
    queueMessageFrame(DriverId::Broadcast, incMsgCounter(), 0, std::make_unique<Payload::RequestDriverStatus>());
}

void EspProtocolStack::frameAcked(quint32)
{
}

void EspProtocolStack::frameNacked(quint32, Payload::Nack::NackReason)
{
}
