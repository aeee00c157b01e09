#pragma once

#include "ArithmeticFilter.h"
#include "SystemDeviceFile.h"

#include <QObject>
#include <QTimer>

#include <memory>
#include <mutex>

namespace SystemIo {

// One analogue input of the SoC's ADC, published in mV every poll period. Scale and
// offset come from the IIO sysfs files; the raw value from the DMA sample stream (a
// moving average) or from the channel's raw file.
class AdcVoltageInDriver : public QObject
{
    Q_OBJECT

public:
    explicit AdcVoltageInDriver(QObject* parent = nullptr);
    ~AdcVoltageInDriver() override;

    // The directory is absolute; it is read under the root.
    void create(const QString& name, const QString& systemDeviceDir, const QString& adcChannel, bool useDma,
                int filterSize, int pollMs, bool alwaysEmit);

    // One sample of the channel; runs on the acquisition thread.
    void processDmaValue(int sample);

    double voltageMv() const { return m_voltageMv; }
    bool isValid() const { return m_valid; }
    QString systemDeviceDir() const { return m_systemDeviceDir; }
    QString adcChannel() const { return m_adcChannel; }

public slots:
    void processPollingTimeout();

signals:
    void voltageChanged(double dVoltageMv);
    void validChanged(bool bValid);

private:
    void setValid(bool valid);
    void setVoltage(double voltageMv);

    QString m_name;
    QString m_systemDeviceDir;
    QString m_adcChannel;
    bool m_dmaMode = false;
    bool m_alwaysEmit = false;
    int m_rawValue = -999;
    int m_offset = 0;
    double m_scale = 0.0;
    bool m_calibrationRead = false;
    bool m_valid = false;
    double m_voltageMv = -999999.0;
    std::unique_ptr<SystemDeviceFile> m_scaleFile;
    std::unique_ptr<SystemDeviceFile> m_offsetFile;
    std::unique_ptr<SystemDeviceFile> m_rawFile;
    QTimer m_pollTimer;

    // Shared with the acquisition thread.
    std::mutex m_mutex;
    Runel::ArithmeticFilter<int> m_average;
    int m_samplesSincePoll = 0;
};

} // namespace SystemIo
