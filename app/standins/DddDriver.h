/*
 * Models a distance sensor driver that carries its own ADC input object. create() stores the name
 * and type and drops the hardware parameters, while setFailed() moves the failure flag and signals
 * the change. The ADC input is reached through a shared pointer, so samples can be fed to it
 * without going through the driver.
 */
#pragma once

#include "StandinTrace.h"

#include <QObject>
#include <QSharedPointer>

#include <atomic>

namespace SystemIo {

// Stand-in until the real ADC voltage input lands: keeps the last DMA sample.
class AdcVoltageInDriver
{
public:
    // The atomic lets one thread store samples while another reads them; a new sample overwrites
    // the one before it, so there is no queue.
    void processDmaValue(int sample) { m_lastSample.store(sample); }
    int lastSample() const { return m_lastSample.load(); }

private:
    std::atomic<int> m_lastSample { 0 };
};

// Stand-in until the real disc-distance sensor driver lands: failed until told otherwise,
// keeps its calibration angle, reads nothing.
class DddDriver : public QObject
{
    Q_OBJECT

public:
    enum DddType { DddTypePwm = 0, DddTypeAdc = 1 };
    Q_ENUM(DddType)

    explicit DddDriver(QObject* parent = nullptr)
        : QObject(parent)
        , m_adcVoltageInDriver(new AdcVoltageInDriver)
    {
    }
    // The name tells several drivers apart in the trace; it is empty if create() was never called.
    ~DddDriver() override { Standins::record(QStringLiteral("~DddDriver ") + m_name); }

    void create(const QString& name, DddType type, quint32 pwmTimerBase, int pwmChip, int pwmChannel,
                const QString& iioDirectory, const QString& adcChannel, int periodMs, int maxPwmErrors)
    {
        m_name = name;
        m_type = type;
        Q_UNUSED(pwmTimerBase)
        Q_UNUSED(pwmChip)
        Q_UNUSED(pwmChannel)
        Q_UNUSED(iioDirectory)
        Q_UNUSED(adcChannel)
        Q_UNUSED(periodMs)
        Q_UNUSED(maxPwmErrors)
        Standins::record(QStringLiteral("DddDriver::create ") + name);
    }

    QString name() const { return m_name; }
    DddType type() const { return m_type; }
    bool isFailed() const { return m_failed; }
    int calibrationAngle10thDeg() const { return m_calibrationAngle10thDeg; }
    void setCalibrationAngle10thDeg(int angle) { m_calibrationAngle10thDeg = angle; }
    // The caller gets a share in the ownership, so the ADC input stays alive while a copy of this
    // pointer exists, even after the driver is gone.
    QSharedPointer<AdcVoltageInDriver> adcVoltageInDriver() const { return m_adcVoltageInDriver; }

    // Test hook of the stand-in.
    void setFailed(bool failed)
    {
        // A new driver is already failed, so setFailed(true) emits nothing at first, while
        // setFailed(false) emits failedChanged(false).
        if (failed == m_failed)
            return;
        // The flag is stored before the signal goes out, so a directly connected slot that calls
        // isFailed() sees the new state.
        m_failed = failed;
        emit failedChanged(failed);
    }

signals:
    void failedChanged(bool bFailed);
    void rawAngleChanged(int nAngle10thDeg);
    void filterAngleChanged(int nAngle10thDeg);

private:
    QString m_name;
    DddType m_type = DddTypePwm;
    bool m_failed = true;
    int m_calibrationAngle10thDeg = 0;
    QSharedPointer<AdcVoltageInDriver> m_adcVoltageInDriver;
};

} // namespace SystemIo
