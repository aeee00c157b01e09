#pragma once

#include "AdcDmaReader.h"

#include <QMap>

#include <functional>
#include <mutex>

namespace SystemIo {

// Deals the interleaved samples out to per-channel callbacks, re-aligned to channel 0 at
// the start of every block.
class AdcDmaDemuxer : public AdcDmaReader
{
    Q_OBJECT

public:
    struct ChannelCallbacks
    {
        std::function<void()> blockStart;
        std::function<void(int)> value;
    };

    explicit AdcDmaDemuxer(QObject* parent = nullptr);
    ~AdcDmaDemuxer() override;

    void create(const QString& deviceFileName, int channelCount);
    // Replaces the callbacks of a channel index already present. The callbacks run on the
    // reader thread with the demuxer's lock held: they must not call back into it.
    void addChannel(int channelIndex, std::function<void()> blockStart, std::function<void(int)> value);

    void processStartDmaRead();
    void processAdcValue(int sample);

private:
    std::mutex m_mutex;
    int m_channelCount = 0;
    int m_nextChannel = 0;
    QMap<int, ChannelCallbacks> m_channels;
};

} // namespace SystemIo
