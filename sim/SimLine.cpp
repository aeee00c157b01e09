/*
 * Carries bytes in both directions with optional faults, delay and a limited byte rate. push()
 * applies the faults, gives the chunk a release time and queues it; schedule() arms one timer for
 * the front chunk, and release() delivers what is due and arms it again. Without pacing, delay or
 * a queue, push() delivers directly, inside the caller's call. SimLine sets up two such channels
 * alike, apart from their random seeds.
 */
#include "SimLine.h"

#include <limits>

SimChannel::SimChannel(QObject* parent)
    : QObject(parent)
{
    m_clock.start();
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &SimChannel::release);
}

// Credit starts from zero here, so the time before the switch earns no bytes. drained() is emitted
// because room() may have changed.
void SimChannel::setPaced(bool paced)
{
    m_paced = paced;
    m_allowance = 0.0;
    m_lastPaceMs = m_clock.elapsed();
    schedule();
    emit drained();
}

// push() does not enforce this limit; a sender has to ask first.
int SimChannel::room() const
{
    return m_paced ? qMax(0, m_bufferBytes - m_pendingBytes) : std::numeric_limits<int>::max();
}

void SimChannel::clear()
{
    m_chunks.clear();
    m_pendingBytes = 0;
    m_timer.stop();
}

QByteArray SimChannel::applyFaults(const QByteArray& bytes)
{
    if (m_faults.dropRate <= 0.0 && m_faults.corruptRate <= 0.0 && m_faults.repeatRate <= 0.0)
        return bytes;
    QByteArray out;
    out.reserve(bytes.size() + 4);
    for (char byte : bytes) {
        // A dropped byte is neither corrupted nor repeated, while a repeated one repeats its
        // corrupted value.
        if (m_faults.dropRate > 0.0 && m_random.generateDouble() < m_faults.dropRate) {
            ++m_dropped;
            continue;
        }
        if (m_faults.corruptRate > 0.0 && m_random.generateDouble() < m_faults.corruptRate) {
            // Flip at least one bit so the byte really changes.
            byte = char(quint8(byte) ^ quint8(1 + m_random.bounded(255)));
            ++m_corrupted;
        }
        out.append(byte);
        if (m_faults.repeatRate > 0.0 && m_random.generateDouble() < m_faults.repeatRate) {
            out.append(byte);
            ++m_repeated;
        }
    }
    return out;
}

void SimChannel::push(const QByteArray& bytes)
{
    if (bytes.isEmpty())
        return;
    m_bytesIn += quint64(bytes.size());
    const QByteArray faulty = applyFaults(bytes);
    if (faulty.isEmpty())
        return;

    const qint64 now = m_clock.elapsed();
    qint64 releaseMs = now;
    if (m_faults.maxDelayMs > 0) {
        // Delays of 5 to 20 ms give 5 + bounded(16), so both ends can occur. A minimum above the
        // maximum becomes a fixed delay.
        const int low = qMax(0, m_faults.minDelayMs);
        const int high = qMax(low, m_faults.maxDelayMs);
        releaseMs += low + int(m_random.bounded(high - low + 1));
    }
    // A line never reorders: a chunk leaves no earlier than the one before it.
    releaseMs = qMax(releaseMs, m_lastReleaseMs);
    m_lastReleaseMs = releaseMs;

    // Only with an empty queue, or these bytes would overtake waiting ones.
    if (!m_paced && releaseMs <= now && m_chunks.empty()) {
        m_bytesOut += quint64(faulty.size());
        emit deliver(faulty);
        return;
    }
    m_chunks.push_back(Chunk{ releaseMs, faulty });
    m_pendingBytes += faulty.size();
    schedule();
}

void SimChannel::schedule()
{
    if (m_chunks.empty()) {
        m_timer.stop();
        return;
    }
    const qint64 now = m_clock.elapsed();
    qint64 wait = qMax<qint64>(0, m_chunks.front().releaseMs - now);
    // Without time passing no credit grows, and the timer would spin.
    if (m_paced && wait == 0)
        wait = 1;
    m_timer.start(int(wait));
}

void SimChannel::release()
{
    const qint64 now = m_clock.elapsed();
    QByteArray out;
    if (m_paced) {
        // At 11520 bytes per second 10 ms earn 115.2 bytes: 115 can go and 0.2 is carried over.
        // After idling, the cap below leaves 47.08.
        m_allowance += double(now - m_lastPaceMs) * m_bytesPerSecond / 1000.0;
        m_lastPaceMs = now;
        // An idle line saves up nothing beyond a few milliseconds of line time; a busy one
        // has sent its bytes also while a timer came late (within reason).
        m_allowance = qMin(m_allowance, m_bytesPerSecond * (m_lineBusy ? 0.1 : 0.004) + 1.0);
    }
    while (!m_chunks.empty() && m_chunks.front().releaseMs <= now) {
        Chunk& chunk = m_chunks.front();
        if (m_paced) {
            const int take = qMin(int(m_allowance), chunk.bytes.size());
            if (take <= 0)
                break;
            out.append(chunk.bytes.left(take));
            chunk.bytes.remove(0, take);
            m_allowance -= take;
            if (!chunk.bytes.isEmpty())
                break;
        } else {
            out.append(chunk.bytes);
        }
        m_chunks.pop_front();
    }
    m_lineBusy = m_paced && !m_chunks.empty();
    if (!out.isEmpty()) {
        // The counts are settled before the signals, so a receiver that calls room() or push()
        // finds them right.
        m_pendingBytes -= out.size();
        m_bytesOut += quint64(out.size());
        emit deliver(out);
        emit drained();
    }
    schedule();
}

SimLine::SimLine(QObject* parent)
    : QObject(parent)
{
    m_fromHmi.setSeed(2);
}

void SimLine::setFaults(const SimFaults& faults)
{
    m_toHmi.setFaults(faults);
    m_fromHmi.setFaults(faults);
}

void SimLine::setPaced(bool paced)
{
    m_toHmi.setPaced(paced);
    m_fromHmi.setPaced(paced);
}

void SimLine::setSeed(quint32 seed)
{
    m_toHmi.setSeed(seed);
    // The XOR with a non-zero constant gives the two directions different seeds whatever the seed.
    m_fromHmi.setSeed(seed ^ 0x9E3779B9u);
}
