#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QRandomGenerator>
#include <QTimer>

#include <deque>

// Byte faults of one direction of the line. Rates are per byte (0 to 1).
struct SimFaults
{
    double dropRate = 0.0;
    double corruptRate = 0.0;
    double repeatRate = 0.0;
    // Each chunk is held back for a random time in this range; order is kept.
    int minDelayMs = 0;
    int maxDelayMs = 0;

    bool isClean() const { return dropRate <= 0.0 && corruptRate <= 0.0 && repeatRate <= 0.0 && maxDelayMs <= 0; }
};

// One direction of the simulated UART: applies the faults, then optionally paces the
// bytes at the line rate, and hands them on in their original order.
class SimChannel : public QObject
{
    Q_OBJECT

public:
    // 921600 baud, 8N1: ten bit times per byte.
    static constexpr int LineBytesPerSecond = 92160;
    // What a UART buffers of a paced line before its sender has to wait: a few KB.
    static constexpr int DefaultPacedBufferBytes = 4096;

    explicit SimChannel(QObject* parent = nullptr);

    void setFaults(const SimFaults& faults) { m_faults = faults; }
    const SimFaults& faults() const { return m_faults; }
    void setPaced(bool paced);
    bool isPaced() const { return m_paced; }
    void setBytesPerSecond(int bytesPerSecond) { m_bytesPerSecond = qMax(1, bytesPerSecond); }
    void setSeed(quint32 seed) { m_random.seed(seed); }

    void push(const QByteArray& bytes);
    // Nothing held back.
    bool isIdle() const { return m_chunks.empty(); }
    // Bytes held back, not yet delivered.
    int pendingBytes() const { return m_pendingBytes; }
    // How many more bytes the paced line's buffer takes now; unbounded when not paced.
    int room() const;
    void setBufferBytes(int bytes) { m_bufferBytes = qMax(1, bytes); }
    void clear();

    quint64 bytesIn() const { return m_bytesIn; }
    quint64 bytesOut() const { return m_bytesOut; }
    quint64 bytesDropped() const { return m_dropped; }
    quint64 bytesCorrupted() const { return m_corrupted; }
    quint64 bytesRepeated() const { return m_repeated; }

signals:
    void deliver(const QByteArray& bytes);
    // Bytes left the buffer: room for more.
    void drained();

private:
    struct Chunk
    {
        qint64 releaseMs;
        QByteArray bytes;
    };

    QByteArray applyFaults(const QByteArray& bytes);
    void release();
    void schedule();

    SimFaults m_faults;
    bool m_paced = false;
    int m_bytesPerSecond = LineBytesPerSecond;
    int m_bufferBytes = DefaultPacedBufferBytes;
    int m_pendingBytes = 0;
    QRandomGenerator m_random{ 1 };
    std::deque<Chunk> m_chunks;
    QElapsedTimer m_clock;
    qint64 m_lastReleaseMs = 0;
    // Paced: fractional byte allowance carried between releases.
    double m_allowance = 0.0;
    // Bytes were still waiting at the last release.
    bool m_lineBusy = false;
    qint64 m_lastPaceMs = 0;
    QTimer m_timer;
    quint64 m_bytesIn = 0;
    quint64 m_bytesOut = 0;
    quint64 m_dropped = 0;
    quint64 m_corrupted = 0;
    quint64 m_repeated = 0;
};

// Both directions of the line.
class SimLine : public QObject
{
    Q_OBJECT

public:
    explicit SimLine(QObject* parent = nullptr);

    SimChannel* toHmi() { return &m_toHmi; }
    SimChannel* fromHmi() { return &m_fromHmi; }

    void setFaults(const SimFaults& faults);
    void setPaced(bool paced);
    void setSeed(quint32 seed);
    bool isIdle() const { return m_toHmi.isIdle() && m_fromHmi.isIdle(); }

private:
    SimChannel m_toHmi;
    SimChannel m_fromHmi;
};
