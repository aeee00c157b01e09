/*
 * Joins the calibrated angles of two sensors into one gap value. The filtered and the raw angles
 * pass through the same static calculation and are stored apart. create() has to come first; it
 * computes both values once but connects no signals, so later values come only from further calls
 * into this class.
 */
#include "DddCouple.h"

#include "DddDriver.h"
#include "SystemIoLog.h"
#include "StoreChanged.h"

DddCouple::DddCouple(QObject* parent)
    : QObject(parent)
{
}

DddCouple::~DddCouple() = default;

void DddCouple::create(SystemIo::DddDriver* coarse, SystemIo::DddDriver* fine)
{
    m_sensor2 = coarse;
    m_sensor1 = fine;
    readCalibrationValues();
}

int DddCouple::dddValue() const
{
    return isDddFailed() ? 0 : m_dddValue;
}

bool DddCouple::isDdd1Failed() const
{
    return m_sensor1 && m_sensor1->isFailed();
}

bool DddCouple::isDdd2Failed() const
{
    return m_sensor2 && m_sensor2->isFailed();
}

bool DddCouple::isDddFailed() const
{
    return isDdd1Failed() || isDdd2Failed();
}

int DddCouple::sensorAngleToDddValue(int fineAngle10thDeg, int coarseAngle10thDeg)
{
    double fine = fineAngle10thDeg / 10.0;
    if (fine < 0.0)
        fine += 360.0;
    double coarse = coarseAngle10thDeg / 10.0;
    if (coarse < 0.0)
        coarse += 360.0;

    // The coarse angle falls from 360 degrees as the gap opens over positions 0..288.
    const double estimate = (360.0 - coarse) * 0.8094435075885329;
    const double lower = estimate - 10.0;
    const double upper = estimate + 10.0;
    // Stands when no turn fits, as at the zero point: with both angles 0 the estimate is 291.4 and
    // the value becomes 0. A fine angle of -1 there becomes 359.9, ends above 810 and gives 0 too.
    double position = fine;
    for (int turn = 0; turn <= 5; ++turn) {
        const double candidate = (fine + 360.0 * turn) / 4.462;
        if (candidate > lower && candidate < upper) {
            position = candidate;
            break;
        }
    }
    const double value = position * 800.0 / 288.0;
    if (value > 810.0)
        return 0;
    if (value > 800.0)
        return 800;
    return int(value);
}

void DddCouple::readCalibrationValues()
{
    scaleToDddValue();
    scaleRawToDddValue();
}

void DddCouple::scaleToDddValue()
{
    if (!m_sensor1 || !m_sensor2)
        return;
    const int value
        = sensorAngleToDddValue(m_sensor1->calibratedFilterAngle10thDeg(), m_sensor2->calibratedFilterAngle10thDeg());
    Runel::storeChanged(this, m_dddValue, value, &DddCouple::dddValueChanged);
}

void DddCouple::scaleRawToDddValue()
{
    if (!m_sensor1 || !m_sensor2)
        return;
    const int value
        = sensorAngleToDddValue(m_sensor1->calibratedRawAngle10thDeg(), m_sensor2->calibratedRawAngle10thDeg());
    Runel::storeChanged(this, m_rawDddValue, value, &DddCouple::rawDddValueChanged);
}

bool DddCouple::calibrateDdd()
{
    qCDebug(lcSystemIo) << "DddCouple::calibrateDdd()";
    if (!m_sensor1 || !m_sensor2)
        return false;
    if (isDddFailed()) {
        qCWarning(lcSystemIo) << "DddCouple::calibrateDdd() refused: DDD sensor failed";
        return false;
    }
    // Both zero points are set before rescaling, so that no value mixes a new zero with an old
    // one.
    m_sensor1->calibrateDdd();
    m_sensor2->calibrateDdd();
    scaleToDddValue();
    scaleRawToDddValue();
    emit dddCalibrated();
    return true;
}
