#pragma once

#include "StandinTrace.h"

#include <QMap>
#include <QMutex>
#include <QObject>

#include <functional>

namespace SystemIo {

// Stand-in until the real ADC DMA acquisition lands: keeps the channel callbacks and
// starts no reader thread. feed() deals samples as the reader would.
class AdcDmaDemuxer : public QObject
{
    Q_OBJECT

public:
    explicit AdcDmaDemuxer(QObject* parent = nullptr)
        : QObject(parent)
    {
    }
    ~AdcDmaDemuxer() override { Standins::record(QStringLiteral("~AdcDmaDemuxer")); }

    void create(const QString& device, int channels)
    {
        m_device = device;
        m_channels = channels;
        Standins::record(QStringLiteral("AdcDmaDemuxer::create ") + device + QLatin1Char(' ')
                         + QString::number(channels));
    }

    void addChannel(int channel, std::function<void()> blockStart, std::function<void(int)> sample)
    {
        QMutexLocker lock(&m_mutex);
        m_blockStart[channel] = std::move(blockStart);
        m_sample[channel] = std::move(sample);
    }

    // Test hook: one block of interleaved samples, round-robin from channel 0.
    void feed(const QList<int>& samples)
    {
        QMutexLocker lock(&m_mutex);
        for (auto it = m_blockStart.cbegin(); it != m_blockStart.cend(); ++it)
            if (it.value())
                it.value()();
        for (int i = 0; i < samples.size() && m_channels > 0; ++i) {
            const auto& callback = m_sample.value(i % m_channels);
            if (callback)
                callback(samples.at(i));
        }
    }

    QString device() const { return m_device; }
    int channels() const { return m_channels; }

private:
    QString m_device;
    int m_channels = 0;
    QMutex m_mutex;
    QMap<int, std::function<void()>> m_blockStart;
    QMap<int, std::function<void(int)>> m_sample;
};

} // namespace SystemIo
