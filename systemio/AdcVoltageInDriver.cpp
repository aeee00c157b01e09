/*
 * Turns raw ADC counts into a voltage in mV and reports it with a validity flag at each poll.
 * create() reads the calibration once, sets up the filter and the timer and polls at once. With
 * DMA, processDmaValue() feeds the average on the acquisition thread and the poll picks it up
 * under m_mutex; otherwise the poll reads the channel's raw file itself.
 */
#include "AdcVoltageInDriver.h"

#include "RootPath.h"
#include "StoreChanged.h"

#include <cmath>

namespace SystemIo {

AdcVoltageInDriver::AdcVoltageInDriver(QObject* parent)
    : QObject(parent)
    , m_scaleFile(std::make_unique<SystemDeviceFile>())
    , m_offsetFile(std::make_unique<SystemDeviceFile>())
    , m_rawFile(std::make_unique<SystemDeviceFile>())
{
    connect(&m_pollTimer, &QTimer::timeout, this, &AdcVoltageInDriver::processPollingTimeout);
}

AdcVoltageInDriver::~AdcVoltageInDriver() = default;

void AdcVoltageInDriver::create(const QString& name, const QString& systemDeviceDir, const QString& adcChannel,
                                bool useDma, int filterSize, int pollMs, bool alwaysEmit)
{
    m_name = name;
    m_systemDeviceDir = systemDeviceDir;
    m_adcChannel = adcChannel;
    m_alwaysEmit = alwaysEmit;

    const QString dir = Runel::rootedPath(systemDeviceDir);
    m_offsetFile->setFileName(dir + QStringLiteral("/in_voltage_offset"));
    m_scaleFile->setFileName(dir + QStringLiteral("/in_voltage_scale"));
    m_rawFile->setFileName(dir + QStringLiteral("/in_voltage%1_raw").arg(adcChannel));

    const bool scaleRead = m_scaleFile->readFile(m_scale);
    const bool offsetRead = m_offsetFile->readFile(m_offset);
    m_calibrationRead = scaleRead && offsetRead;

    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // A negative size counts as 0; cast directly to unsigned, -1 would ask for a window of
        // 4294967295.
        m_average.setSize(unsigned(qMax(0, filterSize)));
        m_samplesSincePoll = 0;
    }

    if (pollMs < 1) {
        m_pollTimer.stop();
    } else {
        m_pollTimer.setInterval(pollMs);
        m_pollTimer.start();
    }
    // The first poll still reads the raw file.
    processPollingTimeout();
    std::lock_guard<std::mutex> lock(m_mutex);
    m_dmaMode = useDma;
}

void AdcVoltageInDriver::processDmaValue(int sample)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_dmaMode)
        return;
    ++m_samplesSincePoll;
    m_average.addValue(sample);
}

void AdcVoltageInDriver::processPollingTimeout()
{
    bool dmaMode;
    int average;
    int samples;
    unsigned size;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        dmaMode = m_dmaMode;
        average = m_average.average();
        samples = m_samplesSincePoll;
        size = m_average.size();
        if (dmaMode)
            m_samplesSincePoll = 0;
    }

    if (!m_calibrationRead) {
        // Validity is settled before the voltage, here and below, so a slot called directly by
        // voltageChanged sees the matching isValid().
        setValid(false);
        m_rawValue = -999;
        setVoltage(-999999.0);
        return;
    }
    if (dmaMode) {
        // More than half a window of new samples must have come since the last poll: a size of 10
        // needs at least 6. A stalled stream thus turns invalid although the average still holds a
        // value.
        setValid(samples > int(size / 2));
        m_rawValue = average;
    } else {
        setValid(m_rawFile->readFile(m_rawValue));
    }
    // The offset is in raw counts and is added before scaling: raw 1000, offset 10 and scale 0.5
    // give 505 mV.
    setVoltage((m_rawValue + m_offset) * m_scale);
}

void AdcVoltageInDriver::setValid(bool valid)
{
    Runel::storeChanged(this, m_valid, valid, &AdcVoltageInDriver::validChanged);
}

void AdcVoltageInDriver::setVoltage(double voltageMv)
{
    if (std::fabs(voltageMv - m_voltageMv) > 1e-15) {
        m_voltageMv = voltageMv;
        emit voltageChanged(voltageMv);
    } else if (m_alwaysEmit) {
        emit voltageChanged(m_voltageMv);
    }
}

} // namespace SystemIo
