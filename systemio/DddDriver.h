#pragma once

#include "AdcVoltageInDriver.h"
#include "ArithmeticFilter.h"
#include "PwmCaptureDriver.h"

#include <QObject>
#include <QTimer>

#include <memory>

namespace SystemIo {

// One disc-distance angle sensor: its angle in tenths of a degree (0..3599) from a PWM
// duty cycle or an ADC voltage, smoothed, held still while the mechanism rests, with a
// calibration angle and a failure decision.
class DddDriver : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int filterAngle10thDeg READ filterAngle10thDeg NOTIFY filterAngleChanged)
    Q_PROPERTY(int rawAngle10thDeg READ rawAngle10thDeg NOTIFY rawAngleChanged)
    Q_PROPERTY(bool failed READ isFailed NOTIFY failedChanged)

public:
    enum DddType { DddTypePwm = 0, DddTypeAdc = 1 };
    Q_ENUM(DddType)

    static constexpr int FilterWindow10thDeg = 10;
    static constexpr int AverageLength = 20;
    static constexpr int HistoryIntervalMs = 3;
    static constexpr double AdcMvAt0Deg = 125.0;
    static constexpr double AdcMvAt360Deg = 2375.0;

    explicit DddDriver(QObject* parent = nullptr);
    ~DddDriver() override;

    void create(const QString& name, DddType type, quint32 pwmTimerBaseAddress, int pwmChip, int pwmChannel,
                const QString& iioDeviceDir, const QString& adcChannel, int pollMs, int maxPwmErrors);

    void setDddType(DddType type);
    DddType dddType() const { return m_type; }
    QString name() const { return m_name; }

    int filterAngle10thDeg() const { return m_filterAngle10thDeg; }
    int rawAngle10thDeg() const { return m_rawAngle10thDeg; }
    bool isFailed() const { return m_failed; }
    int errorCounter() const { return m_errorCounter; }

    // Whether the history steps run: they rest while their result cannot change.
    bool isHistoryRunning() const { return m_historyTimer.isActive(); }

    int calibrationAngle10thDeg() const { return m_calibrationAngle10thDeg; }
    void setCalibrationAngle10thDeg(int angle10thDeg) { m_calibrationAngle10thDeg = angle10thDeg; }
    int calibratedFilterAngle10thDeg() const { return m_filterAngle10thDeg - m_calibrationAngle10thDeg; }
    int calibratedRawAngle10thDeg() const { return m_latestRawAngle10thDeg - m_calibrationAngle10thDeg; }

    void setRawAngle10thDeg(int angle10thDeg);
    void setFilterAngle10thDeg(int angle10thDeg);

    AdcVoltageInDriver* adcVoltageInDriver() const { return m_adcVoltageInDriver.get(); }
    PwmCaptureDriver* pwmCaptureDriver() const { return m_pwmCaptureDriver.get(); }

    static int angleFromDutyCycle(double dutyCyclePercent);
    static int angleFromAdcVoltage(double adcVoltageMv);

    Q_INVOKABLE void calibrateDdd();

public slots:
    void updateHistory();
    void processNewRawAngle(int nNewRawAngle10thDeg);
    void setFailed(bool bFailed);
    void processPwmDutyCycle(double dDutyCycle);
    void processPwmFailed(bool bFailed);
    void processAdcVoltage(double dAdcVoltageMv);

signals:
    void filterAngleChanged(int nFilterAngle10thDeg);
    void rawAngleChanged(int nRawAngle10thDeg);
    void failedChanged(bool bFailed);

private:
    void updateStatus();
    void unwrapLatest(int rawAngle10thDeg);
    int smoothedAngle();
    int holdFilter(int smoothed10thDeg);

    QString m_name;
    int m_filterWindow10thDeg = FilterWindow10thDeg;
    DddType m_type = DddTypePwm;
    std::unique_ptr<PwmCaptureDriver> m_pwmCaptureDriver;
    std::unique_ptr<AdcVoltageInDriver> m_adcVoltageInDriver;
    int m_errorCounter = 0;
    bool m_failed = true;
    int m_lastUnwrapped10thDeg = 0;
    bool m_firstSample = true;
    int m_unwrapOffset10thDeg = 0;
    int m_filterAngle10thDeg = 0;
    int m_rawAngle10thDeg = 0;
    QTimer m_historyTimer;
    int m_latestRawAngle10thDeg = 0;
    // The latest raw angle plus the unwrap offset. Unwrapped at each reading, not at the
    // history step: a history step held up on a busy GUI thread sees only the last of the
    // readings that came meanwhile, a step too far for the unwrap to tell its direction.
    int m_latestUnwrapped10thDeg = 0;
    int m_calibrationAngle10thDeg = 0;
    int m_heldAngle10thDeg = 0;
    bool m_moving = false;
    int m_quietCount = 0;
    int m_quietLimit = 2000 / HistoryIntervalMs;
    int m_sameInputSteps = 0;
    bool m_historyResting = false;
    Runel::ArithmeticFilter<int> m_average;
};

} // namespace SystemIo
