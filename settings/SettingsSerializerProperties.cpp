// Setting accessors, limits, index tables, texts and temperature conversions.
#include "SettingsSerializer.h"

#include <QDebug>
#include <QtGlobal>

namespace {

struct IndexEntry
{
    const char* text;
    int value;
};

const IndexEntry StdbyTimeTable[] = {
    {"3m", 3}, {"5m", 5}, {"10m", 10}, {"20m", 20}, {"30m", 30},
};
const IndexEntry UnknownStdbyTime = {"??m", 5};

const IndexEntry SettingsModeExitTimeTable[] = {
    {"30s", 30}, {"1m", 60}, {"3m", 180}, {"5m", 300}, {"10m", 600}, {"20m", 1200}, {"30m", 1800},
};
const IndexEntry UnknownSettingsModeExitTime = {"??m", 30};

template <std::size_t N>
const IndexEntry& lookUp(const IndexEntry (&table)[N], int nIndex, const IndexEntry& unknown)
{
    if (nIndex < 0 || nIndex >= static_cast<int>(N))
        return unknown;
    return table[nIndex];
}

// The common setter rule: store and announce only a real change.
template <typename T, typename Emit>
void assign(T& member, const T& value, Emit emitChange)
{
    if (member == value)
        return;
    member = value;
    emitChange();
}

// Truncation toward zero, kept inside int so that no input can overflow.
int truncateToInt(double value)
{
    if (value >= 2147483647.0)
        return 2147483647;
    if (value <= -2147483648.0)
        return -2147483647 - 1;
    return static_cast<int>(value);
}

// (value + 50) / 100 with the division truncating toward zero, without overflow.
int roundedHundreds(int nValue)
{
    return static_cast<int>((static_cast<qint64>(nValue) + 50) / 100);
}

} // namespace

void SettingsSerializer::setSettingsVersion(int nSettingsVersion)
{
    assign(m_settingsVersion, nSettingsVersion, [&] { emit settingsVersionChanged(nSettingsVersion); });
}

void SettingsSerializer::setTimeModeIsEnabled(bool bEnabled)
{
    assign(m_timeModeIsEnabled, bEnabled, [&] { emit timeModeIsEnabledChanged(); });
}

void SettingsSerializer::setLibraryModeIsEnabled(bool bEnabled)
{
    assign(m_libraryModeIsEnabled, bEnabled, [&] { emit libraryModeIsEnabledChanged(); });
}

void SettingsSerializer::setAgsaEnabled(bool bEnabled)
{
    assign(m_agsaEnabled, bEnabled, [&] { emit agsaEnabledChanged(); });
}

void SettingsSerializer::setSpotLightPermanentEnabled(bool bEnabled)
{
    assign(m_spotLightPermanentEnabled, bEnabled, [&] { emit spotLightPermanentEnabledChanged(bEnabled); });
}

void SettingsSerializer::setAgsaStartDelaySec(int nSeconds)
{
    assign(m_agsaStartDelaySec, nSeconds, [&] { emit agsaStartDelaySecChanged(); });
}

void SettingsSerializer::setAgsaPossibleBlockageWarningEnabled(bool bEnabled)
{
    assign(m_agsaPossibleBlockageWarningEnabled, bEnabled, [&] { emit agsaPossibleBlockageWarningEnabledChanged(); });
}

void SettingsSerializer::setAgsaPossibleBlockageWarningThreshold(int nMicron)
{
    assign(m_agsaPossibleBlockageWarningThreshold, nMicron,
           [&] { emit agsaPossibleBlockageWarningThresholdChanged(); });
}

void SettingsSerializer::setDisplayBrightness(int nBrightness)
{
    assign(m_displayBrightness, nBrightness, [&] { emit displayBrightnessChanged(nBrightness); });
}

void SettingsSerializer::setStdbyTimeIndex(int nIndex)
{
    // The index selects a table row: keep it inside the table.
    const int nBounded = qBound(0, nIndex, MaxStdbyTimeIndex);
    assign(m_stdbyTimeIndex, nBounded, [&] { emit stdbyTimeIndexChanged(); });
}

void SettingsSerializer::setSettingsModeExitTimeIndex(int nIndex)
{
    const int nChecked = checkRanges(nIndex, 0, 0, MaxSettingsModeExitTimeIndex);
    assign(m_settingsModeExitTimeIndex, nChecked, [&] { emit settingsModeExitTimeIndexChanged(); });
}

void SettingsSerializer::setDdd1CalibrationAngle10thDeg(int nAngle10thDeg)
{
    m_ddd1CalibrationAngle10thDeg = nAngle10thDeg;
}

void SettingsSerializer::setDdd2CalibrationAngle10thDeg(int nAngle10thDeg)
{
    m_ddd2CalibrationAngle10thDeg = nAngle10thDeg;
}

void SettingsSerializer::setStartOfWeekSunday(bool bSunday)
{
    assign(m_startOfWeekSun, bSunday, [&] { emit startOfWeekSundayChanged(); });
}

void SettingsSerializer::setStatisticsPeriodIndex(int nIndex)
{
    // The index selects one of the statistics board's periods: keep it inside that list.
    const int nBounded = qBound(0, nIndex, MaxStatisticsPeriodIndex);
    assign(m_statisticsPeriodIndex, nBounded, [&] { emit statisticsPeriodIndexChanged(); });
}

void SettingsSerializer::setDiscUsageMaxHours(int nHours)
{
    if (nHours < 1)
        return;
    assign(m_discUsageMaxHours, nHours, [&] { emit discUsageMaxHoursChanged(nHours); });
}

void SettingsSerializer::setShowRpm(bool bShow)
{
    assign(m_showRpm, bShow, [&] { emit showRpmChanged(bShow); });
}

void SettingsSerializer::setShowTemp(bool bShow)
{
    assign(m_showTemp, bShow, [&] { emit showTempChanged(bShow); });
}

void SettingsSerializer::setShowTempWarning(bool bShow)
{
    assign(m_showTempWarning, bShow, [&] { emit showTempWarningChanged(bShow); });
}

void SettingsSerializer::setShowSpotLight(bool bShow)
{
    assign(m_showSpotLight, bShow, [&] { emit showSpotLightChanged(bShow); });
}

void SettingsSerializer::setShowDosingTime(bool bShow)
{
    // The value itself is never used; only the announcement follows the caller.
    assign(m_lastShowDosingTimeGiven, bShow, [&] { emit showDosingTimeChanged(bShow); });
}

void SettingsSerializer::setTempUnit(ZyrGlobals::TempUnit nTempUnit)
{
    assign(m_tempUnit, nTempUnit, [&] { emit tempUnitChanged(); });
}

void SettingsSerializer::setTempThresCelsiusX100(int nTempThresCelsiusX100)
{
    assign(m_tempThresCelsiusX100, nTempThresCelsiusX100,
           [&] { emit tempThresCelsiusChanged(nTempThresCelsiusX100); });
}

int SettingsSerializer::tempThresUserX100() const
{
    switch (m_tempUnit) {
    case ZyrGlobals::TEMPUNIT_CELSIUS:
        return m_tempThresCelsiusX100;
    case ZyrGlobals::TEMPUNIT_FAHRENHEIT:
        return celsiusX100ToFahrenheitX100(m_tempThresCelsiusX100);
    }
    qCritical() << "SettingsSerializer::getTempThresValue(): NOT IMPLEMENTED FOR THIS TEMP UNIT"
                << static_cast<int>(m_tempUnit) << "\n  Assuming Celsius";
    return m_tempThresCelsiusX100;
}

void SettingsSerializer::setTempThresUserX100(int nTempThresUserX100)
{
    // Whole degrees of the display unit.
    const int nRounded = truncateToInt(roundedHundreds(nTempThresUserX100) * 100.0);
    switch (m_tempUnit) {
    case ZyrGlobals::TEMPUNIT_CELSIUS:
        setTempThresCelsiusX100(nRounded);
        return;
    case ZyrGlobals::TEMPUNIT_FAHRENHEIT:
        setTempThresCelsiusX100(fahrenheitX100ToCelsiusX100(nRounded));
        return;
    }
    qCritical() << "SettingsSerializer::setTempThresValue(): NOT IMPLEMENTED FOR THIS TEMP UNIT"
                << static_cast<int>(m_tempUnit) << "\n  Assuming Celsius";
    setTempThresCelsiusX100(nRounded);
}

int SettingsSerializer::tempThresLowerLimit() const
{
    switch (m_tempUnit) {
    case ZyrGlobals::TEMPUNIT_CELSIUS:
        return 30;
    case ZyrGlobals::TEMPUNIT_FAHRENHEIT:
        return celsiusX100ToFahrenheitX100(3000) / 100;
    }
    qCritical() << "SettingsSerializer::tempThresLowerLimit(): UNKNOWN TEMP UNIT "
                << static_cast<int>(m_tempUnit) << "\n  Assuming Celsius";
    return 30;
}

int SettingsSerializer::tempThresUpperLimit() const
{
    switch (m_tempUnit) {
    case ZyrGlobals::TEMPUNIT_CELSIUS:
        return 60;
    case ZyrGlobals::TEMPUNIT_FAHRENHEIT:
        return celsiusX100ToFahrenheitX100(6000) / 100;
    }
    qWarning() << "SettingsSerializer::tempThresUpperLimit(): UNKNOWN TEMP UNIT "
               << static_cast<int>(m_tempUnit) << "\n  Assuming Celsius";
    return 60;
}

void SettingsSerializer::setMcuMaxMotorSpeed(unsigned int nSpeed)
{
    const int nValue = static_cast<int>(nSpeed);
    assign(m_mcuMaxMotorSpeed, nValue, [&] { emit mcuMaxMotorSpeedChanged(); });
}

void SettingsSerializer::setMcuNominalMotorSpeed(int nSpeed)
{
    assign(m_mcuNominalMotorSpeed, nSpeed, [&] { emit mcuNominalMotorSpeedChanged(); });
}

void SettingsSerializer::setMcuAccelerationTime(int nMs)
{
    assign(m_mcuAccelerationTime, nMs, [&] { emit mcuAccelerationTimeChanged(); });
}

void SettingsSerializer::setMcuDecelerationTime(int nMs)
{
    assign(m_mcuDecelerationTime, nMs, [&] { emit mcuDecelerationTimeChanged(); });
}

void SettingsSerializer::setMcuProtocolLoggingEnabled(bool bEnable)
{
    assign(m_mcuProtocolLoggingEnabled, bEnable, [&] { emit mcuProtocolLoggingEnabledChanged(bEnable); });
}

void SettingsSerializer::setMcuCommunicationEnabled(bool bEnable)
{
    assign(m_mcuCommunicationEnabled, bEnable, [&] { emit mcuCommunicationEnabledChanged(bEnable); });
}

void SettingsSerializer::setPduInstalled(bool bInstalled)
{
    assign(m_lastPduInstalledGiven, bInstalled, [&] { emit pduInstalledChanged(); });
}

void SettingsSerializer::setSystemSetupDone(bool bDone)
{
    assign(m_systemSetupDone, bDone, [&] { emit systemSetupDoneChanged(); });
}

void SettingsSerializer::setInitialSetupDone(bool bDone)
{
    assign(m_initialSetupDone, bDone, [&] { emit initialSetupDoneChanged(); });
}

void SettingsSerializer::setPduAcknowledged(bool bAcknowledged)
{
    assign(m_pduAcknowledged, bAcknowledged, [&] { emit pduAcknowledgedChanged(); });
}

void SettingsSerializer::raiseMcuConfigChanged()
{
    emit mcuConfigChanged(m_mcuMaxMotorSpeed, m_mcuNominalMotorSpeed, m_mcuAccelerationTime, m_mcuDecelerationTime);
}

QString SettingsSerializer::tempToString(int nTemp) const
{
    const int nWholeDegrees = roundedHundreds(nTemp);
    switch (m_tempUnit) {
    case ZyrGlobals::TEMPUNIT_CELSIUS:
        return QString::asprintf("%2d°C", nWholeDegrees);
    case ZyrGlobals::TEMPUNIT_FAHRENHEIT:
        return QString::asprintf("%2d°F", nWholeDegrees);
    }
    return QString::asprintf("%2d ?", nWholeDegrees);
}

QString SettingsSerializer::micronToString(int nMicron) const
{
    return QStringLiteral("%1µm").arg(nMicron);
}

int SettingsSerializer::checkRanges(int nValue, int nDefault, int nMin, int nMax)
{
    if (nValue < nMin || nValue > nMax)
        return nDefault;
    return nValue;
}

QString SettingsSerializer::tempUnitToString(ZyrGlobals::TempUnit nTempUnit)
{
    switch (nTempUnit) {
    case ZyrGlobals::TEMPUNIT_CELSIUS:
        return QStringLiteral("°C");
    case ZyrGlobals::TEMPUNIT_FAHRENHEIT:
        return QStringLiteral("°F");
    }
    return QStringLiteral("?");
}

QString SettingsSerializer::stdbyTimeIndexToString(int nIndex)
{
    return QString::fromUtf8(lookUp(StdbyTimeTable, nIndex, UnknownStdbyTime).text);
}

int SettingsSerializer::stdbyTimeIndexToStdbyTimeMinutes(int nIndex)
{
    return lookUp(StdbyTimeTable, nIndex, UnknownStdbyTime).value;
}

QString SettingsSerializer::settingsModeExitTimeIndexToString(int nIndex)
{
    return QString::fromUtf8(lookUp(SettingsModeExitTimeTable, nIndex, UnknownSettingsModeExitTime).text);
}

int SettingsSerializer::settingsModeExitTimeIndexToSeconds(int nIndex)
{
    return lookUp(SettingsModeExitTimeTable, nIndex, UnknownSettingsModeExitTime).value;
}

int SettingsSerializer::fahrenheitToCelsius(int nFahrenheit)
{
    return truncateToInt((static_cast<double>(nFahrenheit) - 32) * 0.5555555555555556);
}

int SettingsSerializer::celsiusToFahrenheit(int nCelsius)
{
    return truncateToInt(nCelsius * 1.8 + 32);
}

int SettingsSerializer::fahrenheitX100ToCelsiusX100(int nFahrenheitX100)
{
    return truncateToInt((static_cast<double>(nFahrenheitX100) - 3200) * 0.5555555555555556);
}

int SettingsSerializer::celsiusX100ToFahrenheitX100(int nCelsiusX100)
{
    return truncateToInt(nCelsiusX100 * 1.8 + 3200);
}
