#include "AdcDmaDemuxer.h"

namespace SystemIo {

AdcDmaDemuxer::AdcDmaDemuxer(QObject* parent)
    : AdcDmaReader(parent)
{
}

AdcDmaDemuxer::~AdcDmaDemuxer()
{
    // No handler may run on a demuxer whose channel map is gone.
    stopThread();
}

void AdcDmaDemuxer::create(const QString& deviceFileName, int channelCount)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_nextChannel = 0;
        m_channelCount = channelCount;
    }
    AdcDmaReader::create(
        deviceFileName, [this] { processStartDmaRead(); }, [this](int sample) { processAdcValue(sample); });
}

void AdcDmaDemuxer::addChannel(int channelIndex, std::function<void()> blockStart, std::function<void(int)> value)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_channels.insert(channelIndex, ChannelCallbacks{ std::move(blockStart), std::move(value) });
}

void AdcDmaDemuxer::processStartDmaRead()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_nextChannel = 0;
    for (const ChannelCallbacks& channel : qAsConst(m_channels))
        if (channel.blockStart)
            channel.blockStart();
}

void AdcDmaDemuxer::processAdcValue(int sample)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = m_channels.constFind(m_nextChannel);
    if (it != m_channels.constEnd() && it->value)
        it->value(sample);
    // A count below 1 deals every sample to channel 0 instead of dividing by zero.
    if (++m_nextChannel >= m_channelCount)
        m_nextChannel = 0;
}

} // namespace SystemIo
