#include "EspReceivedHistory.h"

#include "EspSerialDriver.h"

using namespace ZyrProtocol;
using Payload::PayloadType;

bool EspReceivedHistory::isTakenOnce(PayloadType type)
{
    switch (type) {
    case PayloadType::DiscreteStatus:
    case PayloadType::AdcStatus:
    case PayloadType::DcHallStatus:
    case PayloadType::EepromStatus:
    case PayloadType::StepperMotorStatus:
    case PayloadType::WifiStatus:
    case PayloadType::SystemStatus:
        return false;
    default:
        return true;
    }
}

QByteArray EspReceivedHistory::contentOf(const MessageFrame& frame)
{
    const Payload::MessagePayload* payload = frame.payloadRef().value();
    if (!payload)
        return QByteArray();
    payload->serialize();
    return char(payload->payloadType()) + payload->serializedData();
}

int EspReceivedHistory::bound() const
{
    // Each of the shortest frame, ten bit times a byte.
    return int(byteBound() / MessageFrame::Overhead) + 1;
}

qint64 EspReceivedHistory::byteBound() const
{
    return qint64(m_windowMs) * (EspSerialDriver::LinkBaudRate / 10) / 1000;
}

EspReceivedHistory::Entry* EspReceivedHistory::findRepeat(DriverId driverId, quint32 msgCounter, quint8 repeatCounter,
                                                          const QByteArray& content, qint64 nowMs)
{
    // Frames older than the window can be repeats of nothing any more.
    while (!m_entries.empty() && !m_entries.front().dispatching && nowMs - m_entries.front().receivedMs > m_windowMs)
        forgetOldest();
    Entry* seen = m_index.value(keyOf(driverId, msgCounter), nullptr);
    if (!seen || nowMs - seen->receivedMs > m_windowMs)
        return nullptr;
    if (repeatCounter > seen->repeatCounter && seen->content == content) {
        seen->repeatCounter = repeatCounter;
        return seen;
    }
    // The counter came again with a new frame, or as a first sending: the board started
    // again, or its counter was set back.
    forgetEarlierCount(*seen, msgCounter, repeatCounter);
    return nullptr;
}

EspReceivedHistory::Entry& EspReceivedHistory::remember(DriverId driverId, quint32 msgCounter, quint8 repeatCounter,
                                                        const QByteArray& content, qint64 nowMs)
{
    // A line faster than its rate (a pseudo-terminal, a stall's backlog) must not grow the
    // history past what the link can need: the oldest go first.
    const std::size_t entryBound = std::size_t(bound());
    const qint64 bytes = byteBound();
    while (!m_entries.empty() && !m_entries.front().dispatching
           && (m_entries.size() >= entryBound || m_bytes + content.size() > bytes))
        forgetOldest();
    m_entries.emplace_back();
    Entry& entry = m_entries.back();
    entry.driverId = driverId;
    entry.msgCounter = msgCounter;
    entry.repeatCounter = repeatCounter;
    entry.content = content;
    entry.receivedMs = nowMs;
    m_bytes += content.size();
    m_index.insert(keyOf(driverId, msgCounter), &entry);
    return entry;
}

void EspReceivedHistory::unlist(const Entry& entry)
{
    const auto it = m_index.constFind(keyOf(entry.driverId, entry.msgCounter));
    // A later frame with the same counter may have taken its place.
    if (it != m_index.cend() && it.value() == &entry)
        m_index.erase(it);
}

void EspReceivedHistory::forgetOldest()
{
    const Entry& old = m_entries.front();
    unlist(old);
    m_bytes -= old.content.size();
    m_entries.pop_front();
}

void EspReceivedHistory::forgetEarlierCount(const Entry& earlier, quint32 msgCounter, quint8 repeatCounter)
{
    // The driver's frames up to the one of the earlier count with this counter are of that
    // count. After it came the rest of that count, with later counters, and the new count's
    // frames sent before this one, with earlier counters: their repeats may still come. A
    // frame of the new count with a later counter can only have come before this one if
    // this one's first sending was lost: taken at its first sending, the later counters are
    // all of the earlier count; taken at a repeat, they may be of either and are kept, as
    // forgetting one of the new count would hand its repeat on again.
    const DriverId driverId = earlier.driverId;
    bool upToEarlier = true;
    for (const Entry& entry : m_entries) {
        if (entry.driverId != driverId)
            continue;
        if (upToEarlier) {
            upToEarlier = &entry != &earlier;
            unlist(entry);
        } else if (repeatCounter == 0 && isLater(entry.msgCounter, msgCounter)) {
            unlist(entry);
        }
    }
}
