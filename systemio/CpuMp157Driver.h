#pragma once

#include "DeviceMemoryIo.h"
#include "SystemDeviceFile.h"

#include <QObject>
#include <QString>

#include <array>
#include <memory>

namespace SystemIo {

// Reads the two ADCs' set-up from their registers and derives each one's sampling
// frequency: a start-up diagnostic of what the kernel configured for the DDD sensors.
class CpuMp157Driver : public QObject, public DeviceMemoryIo
{
    Q_OBJECT

public:
    explicit CpuMp157Driver(QObject* parent = nullptr);
    ~CpuMp157Driver() override;

    double adcClockHz() const { return m_adcClockHz; }
    unsigned int adc1Oversampling() const { return m_adc[0].oversampling; }
    unsigned int adc2Oversampling() const { return m_adc[1].oversampling; }
    double adc1SampleTimeTicks() const { return m_adc[0].sampleTimeTicks; }
    double adc2SampleTimeTicks() const { return m_adc[1].sampleTimeTicks; }
    double adc1LeftShiftFactor() const { return m_adc[0].leftShiftFactor; }
    double adc2LeftShiftFactor() const { return m_adc[1].leftShiftFactor; }
    double adc1SamplingFreqHz() const { return m_adc[0].samplingFreqHz; }
    double adc2SamplingFreqHz() const { return m_adc[1].samplingFreqHz; }
    double adc1DeltaTimeSec() const { return m_adc[0].deltaTimeSec; }
    double adc2DeltaTimeSec() const { return m_adc[1].deltaTimeSec; }
    double adcConversionTimeTicks() const { return c_adcConversionTimeTicks; }

    void setAdcClockHz(double hz);
    void setAdc1SampleTimeTicks(double ticks);
    void setAdc2SampleTimeTicks(double ticks);
    void setAdc1Oversampling(unsigned int ratio);
    void setAdc2Oversampling(unsigned int ratio);
    void setAdc1LeftShiftFactor(double bits);
    void setAdc2LeftShiftFactor(double bits);
    void setAdc1SamplingFreqHz(double hz);
    void setAdc2SamplingFreqHz(double hz);

    static bool isDoubleChanged(double a, double b);

    void readAdcParameters();
    QString toJson() const;
    void logParameters();

    // Stores ADC1's sample time in the boot loader's environment and reboots the board.
    // Reached from no screen, web command or test message.
    void activateAdcSampleTimeTicks();

    // Bench-test sequences; nothing in the running system calls them.
    void sequenceAdcReset();
    void sequenceTimerReset();
    void sequenceDisableTimer();
    void sequenceStartAdcOnly();
    void sequenceStartGrind();
    void sequenceUpdateTimer(unsigned int value);

public slots:
    // A new oversampling ratio takes effect in the kernel's ADC set-up: nothing to do here.
    void activateAdcOversampling();

signals:
    void adcClockHzChanged();
    void adc1SampleTimeTicksChanged();
    void adc2SampleTimeTicksChanged();
    void adc1OversamplingChanged();
    void adc2OversamplingChanged();
    void adc1LeftShiftfactorChanged();
    void adc2LeftShiftfactorChanged();
    void adc1SamplingFreqHzChanged();
    void adc1DeltaTimeSecChanged();
    void adc2SamplingFreqHzChanged();
    void adc2DeltaTimeSecChanged();
    void logInfoDouble(QString strGroup, QString strKey, double dValue);

private:
    struct AdcValues
    {
        unsigned int oversampling = 0;
        double sampleTimeTicks = 0;
        double leftShiftFactor = 0;
        double samplingFreqHz = 0;
        double deltaTimeSec = 0;
    };

    void readAdc(int index, const QString& group, int sampleTimeShift);
    void logAdc(int index, const QString& group, const char* sampleTimeLabel) const;

    static constexpr double c_adcConversionTimeTicks = 8.5;
    static constexpr unsigned int c_tim3ControlRegister = 0x40001000;

    double m_adcClockHz = 0;
    std::array<AdcValues, 2> m_adc{};
    std::array<std::unique_ptr<GpioOut>, 6> m_gpio;
    std::unique_ptr<SystemDeviceFile> m_deviceFile;
};

} // namespace SystemIo
