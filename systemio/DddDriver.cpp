/*
 * Turns duty cycles or voltages into an angle and a failure state. A changed reading goes by way
 * of rawAngleChanged to processNewRawAngle(), which unwraps it; a 3 ms timer takes the latest
 * unwrapped angle through smoothedAngle() and holdFilter() to the filtered angle. Readings and
 * timer steps therefore run at their own rates. The timer stops once its output has settled, and
 * the next raw angle starts it again. create() makes the connections this path depends on.
 */
#include "DddDriver.h"

#include "SystemIoLog.h"
#include "StoreChanged.h"

#include <cstdlib>

namespace SystemIo {

namespace {

// Limits instead of wrapping, so a reading just past one end does not jump to the other: 3600
// becomes 3599, not 0.
int clampAngle(double angle10thDeg)
{
    const int angle = int(angle10thDeg); // toward zero
    if (angle < 0)
        return 0;
    if (angle >= 3600)
        return 3599;
    return angle;
}

// The remainder keeps the sign of its left operand: -10 stays -10 and needs the added turn to
// become 3590.
int normalised(int angle10thDeg)
{
    const int angle = angle10thDeg % 3600;
    return angle < 0 ? angle + 3600 : angle;
}

} // namespace

DddDriver::DddDriver(QObject* parent)
    : QObject(parent)
    , m_pwmCaptureDriver(std::make_unique<PwmCaptureDriver>())
    , m_adcVoltageInDriver(std::make_unique<AdcVoltageInDriver>())
{
    m_adcVoltageInDriver->setObjectName(QStringLiteral("AdcVoltageInDddAnalog"));
    m_historyTimer.setInterval(HistoryIntervalMs);
    m_historyTimer.setTimerType(Qt::PreciseTimer);
    // Sized once here: the 3 ms history step must not allocate.
    m_average.setSize(AverageLength);
}

DddDriver::~DddDriver() = default;

void DddDriver::create(const QString& name, DddType type, quint32 pwmTimerBaseAddress, int pwmChip, int pwmChannel,
                       const QString& iioDeviceDir, const QString& adcChannel, int pollMs, int maxPwmErrors)
{
    qCInfo(lcSystemIo) << "DddDriver::create(): name" << name << "DDD type" << type;
    m_name = name;
    // The capture tells new duty cycles and failure changes; a repeated unchanged reading
    // would only wake the GUI thread 20 times a second for nothing.
    if (type == DddTypePwm)
        m_pwmCaptureDriver->create(name + QStringLiteral("PwmCapture"), pwmTimerBaseAddress, pwmChip, pwmChannel,
                                   pollMs, maxPwmErrors, 2, false, true);
    else
        m_adcVoltageInDriver->create(name + QStringLiteral("AdcVoltageIn"), iioDeviceDir, adcChannel, true, 800, pollMs,
                                     true);
    // Starts the capture thread for a PWM sensor, so it has to follow the capture's own create().
    setDddType(type);
    m_historyTimer.start();
    // 2000 / 3 gives 666. holdFilter() wants a count above this, so 667 quiet steps, about two
    // seconds, pass before the angle is held.
    m_quietLimit = 2000 / m_historyTimer.interval();
    connect(&m_historyTimer, &QTimer::timeout, this, &DddDriver::updateHistory, Qt::UniqueConnection);
    connect(this, &DddDriver::rawAngleChanged, this, &DddDriver::processNewRawAngle, Qt::UniqueConnection);
}

// Leaves one source connected: the other is disconnected first, so two sensors' readings cannot
// mix in one angle. The unique connections keep a repeated call with the same type from delivering
// a reading twice.
void DddDriver::setDddType(DddType type)
{
    qCInfo(lcSystemIo) << "DddDriver::setDddType()" << type;
    m_type = type;
    PwmCaptureDriver* capture = m_pwmCaptureDriver.get();
    AdcVoltageInDriver* adc = m_adcVoltageInDriver.get();
    if (type == DddTypeAdc) {
        capture->stopThread();
        disconnect(capture, &PwmCaptureDriver::dutyCycleChanged, this, &DddDriver::processPwmDutyCycle);
        disconnect(capture, &PwmCaptureDriver::failedChanged, this, &DddDriver::processPwmFailed);
        connect(adc, &AdcVoltageInDriver::voltageChanged, this, &DddDriver::processAdcVoltage, Qt::UniqueConnection);
    } else {
        disconnect(adc, &AdcVoltageInDriver::voltageChanged, this, &DddDriver::processAdcVoltage);
        connect(capture, &PwmCaptureDriver::dutyCycleChanged, this, &DddDriver::processPwmDutyCycle,
                Qt::UniqueConnection);
        connect(capture, &PwmCaptureDriver::failedChanged, this, &DddDriver::processPwmFailed, Qt::UniqueConnection);
        capture->startThread();
    }
}

// 5 % is 0 degrees and each further percent adds 4 degrees: 50 % gives 1800, and 95 % gives 3600,
// which is limited to 3599.
int DddDriver::angleFromDutyCycle(double dutyCyclePercent)
{
    return clampAngle((dutyCyclePercent - 5.0) * 4.0 * 10.0);
}

// Linear between the two end voltages: 1250 mV gives 1125 / 2250 * 3600 = 1800.
int DddDriver::angleFromAdcVoltage(double adcVoltageMv)
{
    return clampAngle((adcVoltageMv - AdcMvAt0Deg) / (AdcMvAt360Deg - AdcMvAt0Deg) * 360.0 * 10.0);
}

void DddDriver::processPwmDutyCycle(double dDutyCycle)
{
    if (m_pwmCaptureDriver->isFailed()) {
        // Above the limit of 70 in updateStatus(), so a PWM failure shows at once, just as the 0
        // below clears it at once. The raw angle keeps its last good value meanwhile.
        m_errorCounter = 101;
    } else {
        m_errorCounter = 0;
        setRawAngle10thDeg(angleFromDutyCycle(dDutyCycle));
    }
    updateStatus();
}

void DddDriver::processPwmFailed(bool bFailed)
{
    // Failed reads publish no duty cycle, so the failure itself has to reach the count; a
    // recovery takes the duty cycle the capture holds, which need not have changed.
    if (bFailed) {
        m_errorCounter = 101;
        updateStatus();
    } else {
        processPwmDutyCycle(m_pwmCaptureDriver->dutyCycle());
    }
}

// Counts step by step, unlike the PWM path: an invalid reading adds one, up to 100, and a valid
// one takes one off. From 0 it takes 71 invalid readings in a row to fail, and from 100 it takes
// 71 valid ones to recover.
void DddDriver::processAdcVoltage(double dAdcVoltageMv)
{
    if (m_adcVoltageInDriver->isValid()) {
        if (m_errorCounter > 0)
            --m_errorCounter;
        setRawAngle10thDeg(angleFromAdcVoltage(dAdcVoltageMv));
    } else if (m_errorCounter <= 99) {
        ++m_errorCounter;
    }
    updateStatus();
}

// Counts from 30 to 70 leave the state as it is, so a count wavering around one limit does not
// switch it back and forth.
void DddDriver::updateStatus()
{
    if (m_errorCounter > 70)
        setFailed(true);
    else if (m_errorCounter <= 29)
        setFailed(false);
}

void DddDriver::processNewRawAngle(int nNewRawAngle10thDeg)
{
    m_latestRawAngle10thDeg = nNewRawAngle10thDeg;
    if (nNewRawAngle10thDeg >= 0 && nNewRawAngle10thDeg <= 3599)
        unwrapLatest(nNewRawAngle10thDeg);
    // The flag marks a timer that updateHistory() stopped; one that create() has not started yet
    // stays off.
    if (m_historyResting) {
        m_historyResting = false;
        m_historyTimer.start();
    }
}

void DddDriver::updateHistory()
{
    const int raw = m_latestRawAngle10thDeg;
    if (raw >= 0 && raw <= 3599)
        setFilterAngle10thDeg(normalised(holdFilter(smoothedAngle())));
    // Once the average holds nothing but the latest angle and the output is held, every
    // further step gives the same result: rest until a new raw angle comes.
    const bool settled = raw < 0 || raw > 3599 || (!m_moving && m_sameInputSteps >= AverageLength);
    if (settled && m_historyTimer.isActive()) {
        m_historyTimer.stop();
        m_historyResting = true;
    }
}

// Keeps the angle continuous across 0, since averaging 3590 and 10 directly would give 1800. From
// 3590 to 10 the offset grows by 3600 and the result is 3610; going back takes it off again. A
// first reading of 3500 is stored as -100, which normalised() turns back into 3500.
void DddDriver::unwrapLatest(int raw)
{
    // Readings come 50 ms apart, far less than a quarter turn even at the stepper's run rate.
    const int previous = normalised(m_latestUnwrapped10thDeg);
    if (previous <= 900 && raw > 2700)
        m_unwrapOffset10thDeg -= 3600;
    else if (previous >= 2700 && raw < 900)
        m_unwrapOffset10thDeg += 3600;
    m_latestUnwrapped10thDeg = raw + m_unwrapOffset10thDeg;
}

int DddDriver::smoothedAngle()
{
    const int unwrapped = m_latestUnwrapped10thDeg;
    // Filling the whole average with the first angle avoids a slow climb from 0, and it also
    // counts as a full run of equal inputs.
    if (m_firstSample) {
        m_lastUnwrapped10thDeg = unwrapped;
        m_average.fill(unwrapped);
        m_firstSample = false;
        m_sameInputSteps = AverageLength;
        return unwrapped;
    }
    m_sameInputSteps = unwrapped == m_lastUnwrapped10thDeg ? m_sameInputSteps + 1 : 1;
    m_lastUnwrapped10thDeg = unwrapped;
    m_average.addValue(unwrapped);
    return m_average.average();
}

// While moving, the output follows and each step is compared with the one before. At rest the held
// angle stays fixed, so slow creep adds up until it exceeds the window: held at 1500, an input of
// 1510 still returns 1500, while 1511 starts a movement.
int DddDriver::holdFilter(int smoothed)
{
    if (m_moving) {
        if (std::abs(smoothed - m_heldAngle10thDeg) < m_filterWindow10thDeg)
            ++m_quietCount;
        else
            m_quietCount = 0;
        m_heldAngle10thDeg = smoothed;
        if (m_quietCount > m_quietLimit)
            m_moving = false;
        return smoothed;
    }
    if (std::abs(smoothed - m_heldAngle10thDeg) > m_filterWindow10thDeg) {
        m_heldAngle10thDeg = smoothed;
        m_quietCount = 0;
        m_moving = true;
        return smoothed;
    }
    return m_heldAngle10thDeg;
}

// Takes the filtered angle as zero, so the calibrated filtered angle is 0 afterwards while the raw
// one may still differ by a little. No signal is sent; DddCouple rescales its values itself.
void DddDriver::calibrateDdd()
{
    qCDebug(lcSystemIo) << "DddDriver::calibrateDdd()";
    m_calibrationAngle10thDeg = m_filterAngle10thDeg;
}

void DddDriver::setRawAngle10thDeg(int angle10thDeg)
{
    Runel::storeChanged(this, m_rawAngle10thDeg, angle10thDeg, &DddDriver::rawAngleChanged);
}

void DddDriver::setFilterAngle10thDeg(int angle10thDeg)
{
    Runel::storeChanged(this, m_filterAngle10thDeg, angle10thDeg, &DddDriver::filterAngleChanged);
}

void DddDriver::setFailed(bool bFailed)
{
    Runel::storeChanged(this, m_failed, bFailed, &DddDriver::failedChanged);
}

} // namespace SystemIo
