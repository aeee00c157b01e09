#pragma once

#include "ZyrProtocol.h"

#include <QByteArray>
#include <QHash>

#include <deque>

// The board's frames that must be taken once (web requests, uploads, the MCU tunnel's
// bytes, update answers), each with the answer it got, for the repeat window: a repeat of
// one is answered again but not handed on twice. Status reports are states and are not
// kept: handed on again, they change nothing. Each driver's counters stand on their own,
// as a board may count per driver. Bounded by what the line can carry within the window.
class EspReceivedHistory
{
public:
    struct Entry
    {
        ZyrProtocol::DriverId driverId = ZyrProtocol::DriverId::Broadcast;
        quint32 msgCounter = 0;
        quint8 repeatCounter = 0;
        // Payload type and fields: a repeat carries the same.
        QByteArray content;
        qint64 receivedMs = 0;
        bool answered = false;
        ZyrProtocol::Payload::PayloadType answer = ZyrProtocol::Payload::PayloadType::None;
        ZyrProtocol::Payload::Nack::NackReason nackReason = ZyrProtocol::Payload::Nack::UnexpectedPayload;
        // Its driver runs on it now: it stays until the driver is done.
        bool dispatching = false;
    };

    // Whether frames of this type are kept; a status report is not.
    static bool isTakenOnce(ZyrProtocol::Payload::PayloadType type);
    static QByteArray contentOf(const ZyrProtocol::MessageFrame& frame);

    void setWindow(int ms) { m_windowMs = ms; }
    int windowMs() const { return m_windowMs; }
    // As many frames, and as many bytes, as the line can carry within the window.
    int bound() const;
    qint64 byteBound() const;
    int size() const { return int(m_entries.size()); }

    // The kept frame that this one repeats (same driver, counter and content, a higher
    // repeat counter, within the window), or null. The same counter with another frame
    // tells that the board counts anew for that driver: its earlier count is forgotten.
    // Counters run on through 2^32; they are ordered by their distance.
    Entry* findRepeat(ZyrProtocol::DriverId driverId, quint32 msgCounter, quint8 repeatCounter,
                      const QByteArray& content, qint64 nowMs);
    Entry& remember(ZyrProtocol::DriverId driverId, quint32 msgCounter, quint8 repeatCounter, const QByteArray& content,
                    qint64 nowMs);

private:
    static quint64 keyOf(ZyrProtocol::DriverId driverId, quint32 msgCounter)
    {
        return (quint64(quint8(driverId)) << 32) | msgCounter;
    }
    void forgetOldest();
    void forgetEarlierCount(const Entry& earlier, quint32 msgCounter, quint8 repeatCounter);
    static bool isLater(quint32 msgCounter, quint32 than) { return qint32(msgCounter - than) > 0; }
    void unlist(const Entry& entry);

    int m_windowMs = ZyrProtocol::MinRepeatWindowMs;
    // In the order received; references stay valid while others come and go at the ends.
    std::deque<Entry> m_entries;
    // The latest entry for each driver and counter.
    QHash<quint64, Entry*> m_index;
    qint64 m_bytes = 0;
};
