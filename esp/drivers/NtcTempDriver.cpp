/*
 * Converts ADC readings to whole degrees and derives an over-temperature warning from them. Each
 * setter that changes an input of the warning evaluates it again, so the stored flag follows
 * temperature, validity, threshold and the show setting.
 */
#include "NtcTempDriver.h"

using namespace ZyrProtocol;

namespace {

// One straight piece of the NTC curve: T = t0 + 10 * (x - adc) / d for adc up to upTo.
struct NtcSegment
{
    // Highest reading the segment covers, itself included.
    qint64 upTo;
    // The reading at which the segment gives exactly t0.
    qint64 x;
    // ADC counts per ten degrees; readings fall as the temperature rises.
    qint64 d;
    qint64 t0;
};

// Must stay sorted by upTo, because the first match wins. A reading of 1600 passes 1440 and takes
// the second entry: 10 * (1707 - 1600) / 267 is 4, giving 54 degrees.
constexpr NtcSegment NtcSegments[] = {
    { 1440, 1413, 242, 60 }, { 1736, 1707, 267, 50 }, { 2044, 2014, 277, 40 },        { 2342, 2314, 267, 30 },
    { 2608, 2585, 238, 20 }, { 2829, 2810, 196, 10 }, { 0xFFFFFFFFLL, 2968, 134, 1 },
};

} // namespace

NtcTempDriver::NtcTempDriver(DriverId id, QObject* parent)
    : EspDeviceDriver(id, parent)
{
}

void NtcTempDriver::create(EspProtocolStack* stack)
{
    EspDeviceDriver::create(stack);
    evaluateWarning();
}

int NtcTempDriver::adcToTemperature(quint32 adc) const
{
    // 64 bits: 10 * (x - adc) leaves 32 bits for large readings. C++ division truncates
    // toward zero, as the curve's table expects.
    const qint64 value = adc;
    for (const NtcSegment& segment : NtcSegments) {
        if (value <= segment.upTo)
            return int(segment.t0 + (10 * (segment.x - value)) / segment.d);
    }
    // Not reached: the last segment covers the largest quint32.
    return 0;
}

void NtcTempDriver::setCurrentTemp(int temp)
{
    if (!Runel::storeChanged(m_currentTemp, temp))
        return;
    // Evaluated before the signal, so its listeners find a warning that matches the new
    // temperature.
    evaluateWarning();
    emit currentTempChanged();
}

void NtcTempDriver::setCurrentTempValid(bool valid)
{
    if (!Runel::storeChanged(m_currentTempValid, valid))
        return;
    evaluateWarning();
    emit currentTempValidChanged();
}

void NtcTempDriver::setShowTempWarning(bool show)
{
    if (Runel::storeChanged(m_showTempWarning, show))
        evaluateWarning();
}

void NtcTempDriver::setTempThresCelsiusX100(int thresX100)
{
    if (Runel::storeChanged(m_tempThresCelsiusX100, thresX100))
        evaluateWarning();
}

void NtcTempDriver::evaluateWarning()
{
    // The threshold is in hundredths of a degree and counts as reached when equal: 6000 warns from
    // 60 degrees, 6050 from 61.
    const bool active
        = m_currentTempValid && m_showTempWarning && double(m_currentTemp) >= double(m_tempThresCelsiusX100) / 100.0;
    if (Runel::storeChanged(m_overtempWarningActive, active))
        emit overtempWarningActiveChanged();
}

void NtcTempDriver::processMessageFrame(const MessageFrame& frame)
{
    const auto* status = acceptPayload<Payload::AdcStatus>(frame);
    if (!status)
        return;
    const bool valid = status->valid().value();
    const quint32 adc = status->adcVoltage().value();
    setCurrentTempValid(valid);
    setCurrentTemp(adcToTemperature(adc));
    ackFrame(frame);
}

void NtcTempDriver::processAlive(bool alive)
{
    // The last temperature is kept, but without validity the warning goes out.
    if (!alive)
        setCurrentTempValid(false);
}
