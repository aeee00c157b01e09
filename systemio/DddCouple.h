#pragma once

#include <QObject>

namespace SystemIo {
class DddDriver;
}

// The grind gap (DDD value 0..800) from the two disc-distance sensors: the coarse sensor
// tells which turn of the fine sensor the mechanism is in, the fine sensor the position
// within it. Inside this class sensor 1 is the fine and sensor 2 the coarse sensor.
class DddCouple : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int dddValue READ dddValue NOTIFY dddValueChanged)
    Q_PROPERTY(int rawDddValue READ rawDddValue NOTIFY rawDddValueChanged)
    Q_PROPERTY(bool failed READ isDddFailed NOTIFY failedChanged)

public:
    explicit DddCouple(QObject* parent = nullptr);
    ~DddCouple() override;

    // The sensors stay owned by the caller.
    void create(SystemIo::DddDriver* coarse, SystemIo::DddDriver* fine);

    // 0 while either sensor has failed.
    int dddValue() const;
    int rawDddValue() const { return m_rawDddValue; }
    bool isDdd1Failed() const;
    bool isDdd2Failed() const;
    bool isDddFailed() const;

    // Fine and coarse angle in 0.1 degree, after calibration.
    static int sensorAngleToDddValue(int fineAngle10thDeg, int coarseAngle10thDeg);
    void readCalibrationValues();

    // Refused (false) while a sensor has failed: its angle would become the zero point.
    Q_INVOKABLE bool calibrateDdd();

public slots:
    void scaleToDddValue();
    void scaleRawToDddValue();

signals:
    void dddValueChanged();
    void rawDddValueChanged();
    void failedChanged(bool bFailed);
    void dddCalibrated();

private:
    int m_rawDddValue = 0;
    int m_dddValue = 0;
    SystemIo::DddDriver* m_sensor1 = nullptr;
    SystemIo::DddDriver* m_sensor2 = nullptr;
};
