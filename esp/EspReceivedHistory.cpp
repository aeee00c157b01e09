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
    forgetCountedBefore(driverId, msgCounter);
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

void EspReceivedHistory::forgetCountedBefore(DriverId driverId, quint32 msgCounter)
{
    // The driver's frames since the board counts anew came last, with lower counters than
    // this one: their repeats may still come. Its frames before them are of the earlier
    // count; they are no longer found and age out with the rest.
    auto it = m_entries.rbegin();
    for (; it != m_entries.rend(); ++it) {
        if (it->driverId == driverId && it->msgCounter >= msgCounter)
            break;
    }
    for (; it != m_entries.rend(); ++it) {
        if (it->driverId == driverId)
            unlist(*it);
    }
}
