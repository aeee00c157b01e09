// Setting accessors, limits, index tables, texts and temperature conversions.
#include "SettingsLog.h"
#include "SettingsSerializer.h"

#include "SettingsTable.h"
#include "StoreChanged.h"

#include <QtGlobal>

namespace {

struct IndexEntry
{
    const char* text;
    int value;
};

const IndexEntry StdbyTimeTable[] = {
    { "3m", 3 }, { "5m", 5 }, { "10m", 10 }, { "20m", 20 }, { "30m", 30 },
};
const IndexEntry UnknownStdbyTime = { "??m", 5 };

const IndexEntry SettingsModeExitTimeTable[] = {
    { "30s", 30 }, { "1m", 60 }, { "3m", 180 }, { "5m", 300 }, { "10m", 600 }, { "20m", 1200 }, { "30m", 1800 },
};
const IndexEntry UnknownSettingsModeExitTime = { "??m", 30 };

template <std::size_t N>
const IndexEntry& lookUp(const IndexEntry (&table)[N], int nIndex, const IndexEntry& unknown)
{
    if (nIndex < 0 || nIndex >= static_cast<int>(N))
        return unknown;
    return table[nIndex];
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
    Runel::storeChanged(this, m_settingsVersion, nSettingsVersion, &SettingsSerializer::settingsVersionChanged);
}

void SettingsSerializer::setTimeModeIsEnabled(bool bEnabled)
{
    Runel::storeChanged(this, m_timeModeIsEnabled, bEnabled, &SettingsSerializer::timeModeIsEnabledChanged);
}

void SettingsSerializer::setLibraryModeIsEnabled(bool bEnabled)
{
    Runel::storeChanged(this, m_libraryModeIsEnabled, bEnabled, &SettingsSerializer::libraryModeIsEnabledChanged);
}

void SettingsSerializer::setAgsaEnabled(bool bEnabled)
{
    Runel::storeChanged(this, m_agsaEnabled, bEnabled, &SettingsSerializer::agsaEnabledChanged);
}

void SettingsSerializer::setSpotLightPermanentEnabled(bool bEnabled)
{
    Runel::storeChanged(this, m_spotLightPermanentEnabled, bEnabled,
                        &SettingsSerializer::spotLightPermanentEnabledChanged);
}

void SettingsSerializer::setAgsaStartDelaySec(int nSeconds)
{
    Runel::storeChanged(this, m_agsaStartDelaySec, nSeconds, &SettingsSerializer::agsaStartDelaySecChanged);
}

void SettingsSerializer::setAgsaPossibleBlockageWarningEnabled(bool bEnabled)
{
    Runel::storeChanged(this, m_agsaPossibleBlockageWarningEnabled, bEnabled,
                        &SettingsSerializer::agsaPossibleBlockageWarningEnabledChanged);
}

void SettingsSerializer::setAgsaPossibleBlockageWarningThreshold(int nMicron)
{
    Runel::storeChanged(this, m_agsaPossibleBlockageWarningThreshold, nMicron,
                        &SettingsSerializer::agsaPossibleBlockageWarningThresholdChanged);
}

void SettingsSerializer::setDisplayBrightness(int nBrightness)
{
    Runel::storeChanged(this, m_displayBrightness, nBrightness, &SettingsSerializer::displayBrightnessChanged);
}

void SettingsSerializer::setStdbyTimeIndex(int nIndex)
{
    Runel::storeChanged(this, m_stdbyTimeIndex, limited("standbyTimeIndex", nIndex, m_stdbyTimeIndex),
                        &SettingsSerializer::stdbyTimeIndexChanged);
}

void SettingsSerializer::setSettingsModeExitTimeIndex(int nIndex)
{
    Runel::storeChanged(this, m_settingsModeExitTimeIndex,
                        limited("settingsModeExitTimeIndex", nIndex, m_settingsModeExitTimeIndex),
                        &SettingsSerializer::settingsModeExitTimeIndexChanged);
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
    Runel::storeChanged(this, m_startOfWeekSun, bSunday, &SettingsSerializer::startOfWeekSundayChanged);
}

void SettingsSerializer::setStatisticsPeriodIndex(int nIndex)
{
    Runel::storeChanged(this, m_statisticsPeriodIndex,
                        limited("statisticsPeriodIndex", nIndex, m_statisticsPeriodIndex),
                        &SettingsSerializer::statisticsPeriodIndexChanged);
}

void SettingsSerializer::setDiscUsageMaxHours(int nHours)
{
    Runel::storeChanged(this, m_discUsageMaxHours, limited("discUsageMaxHours", nHours, m_discUsageMaxHours),
                        &SettingsSerializer::discUsageMaxHoursChanged);
}

void SettingsSerializer::setShowRpm(bool bShow)
{
    Runel::storeChanged(this, m_showRpm, bShow, &SettingsSerializer::showRpmChanged);
}

void SettingsSerializer::setShowTemp(bool bShow)
{
    Runel::storeChanged(this, m_showTemp, bShow, &SettingsSerializer::showTempChanged);
}

void SettingsSerializer::setShowTempWarning(bool bShow)
{
    Runel::storeChanged(this, m_showTempWarning, bShow, &SettingsSerializer::showTempWarningChanged);
}

void SettingsSerializer::setShowSpotLight(bool bShow)
{
    Runel::storeChanged(this, m_showSpotLight, bShow, &SettingsSerializer::showSpotLightChanged);
}

void SettingsSerializer::setShowDosingTime(bool bShow)
{
    // The value itself is never used; only the announcement follows the caller.
    Runel::storeChanged(this, m_lastShowDosingTimeGiven, bShow, &SettingsSerializer::showDosingTimeChanged);
}

void SettingsSerializer::setTempUnit(ZyrGlobals::TempUnit nTempUnit)
{
    Runel::storeChanged(this, m_tempUnit, nTempUnit, &SettingsSerializer::tempUnitChanged);
}

void SettingsSerializer::setTempThresCelsiusX100(int nTempThresCelsiusX100)
{
    Runel::storeChanged(this, m_tempThresCelsiusX100, nTempThresCelsiusX100,
                        &SettingsSerializer::tempThresCelsiusChanged);
}

int SettingsSerializer::tempThresUserX100() const
{
    switch (m_tempUnit) {
    case ZyrGlobals::TEMPUNIT_CELSIUS:
        return m_tempThresCelsiusX100;
    case ZyrGlobals::TEMPUNIT_FAHRENHEIT:
        return celsiusX100ToFahrenheitX100(m_tempThresCelsiusX100);
    }
    qCCritical(lcSettings) << "SettingsSerializer::getTempThresValue(): NOT IMPLEMENTED FOR THIS TEMP UNIT"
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
    qCCritical(lcSettings) << "SettingsSerializer::setTempThresValue(): NOT IMPLEMENTED FOR THIS TEMP UNIT"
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
    qCCritical(lcSettings) << "SettingsSerializer::tempThresLowerLimit(): UNKNOWN TEMP UNIT "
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
    qCWarning(lcSettings) << "SettingsSerializer::tempThresUpperLimit(): UNKNOWN TEMP UNIT "
                          << static_cast<int>(m_tempUnit) << "\n  Assuming Celsius";
    return 60;
}

void SettingsSerializer::setMcuMaxMotorSpeed(unsigned int nSpeed)
{
    const int nValue = static_cast<int>(nSpeed);
    Runel::storeChanged(this, m_mcuMaxMotorSpeed, nValue, &SettingsSerializer::mcuMaxMotorSpeedChanged);
}

void SettingsSerializer::setMcuNominalMotorSpeed(int nSpeed)
{
    Runel::storeChanged(this, m_mcuNominalMotorSpeed, nSpeed, &SettingsSerializer::mcuNominalMotorSpeedChanged);
}

void SettingsSerializer::setMcuAccelerationTime(int nMs)
{
    Runel::storeChanged(this, m_mcuAccelerationTime, nMs, &SettingsSerializer::mcuAccelerationTimeChanged);
}

void SettingsSerializer::setMcuDecelerationTime(int nMs)
{
    Runel::storeChanged(this, m_mcuDecelerationTime, nMs, &SettingsSerializer::mcuDecelerationTimeChanged);
}

void SettingsSerializer::setMcuProtocolLoggingEnabled(bool bEnable)
{
    Runel::storeChanged(this, m_mcuProtocolLoggingEnabled, bEnable,
                        &SettingsSerializer::mcuProtocolLoggingEnabledChanged);
}

void SettingsSerializer::setMcuCommunicationEnabled(bool bEnable)
{
    Runel::storeChanged(this, m_mcuCommunicationEnabled, bEnable, &SettingsSerializer::mcuCommunicationEnabledChanged);
}

void SettingsSerializer::setPduInstalled(bool bInstalled)
{
    Runel::storeChanged(this, m_lastPduInstalledGiven, bInstalled, &SettingsSerializer::pduInstalledChanged);
}

void SettingsSerializer::setSystemSetupDone(bool bDone)
{
    Runel::storeChanged(this, m_systemSetupDone, bDone, &SettingsSerializer::systemSetupDoneChanged);
}

void SettingsSerializer::setInitialSetupDone(bool bDone)
{
    Runel::storeChanged(this, m_initialSetupDone, bDone, &SettingsSerializer::initialSetupDoneChanged);
}

void SettingsSerializer::setPduAcknowledged(bool bAcknowledged)
{
    Runel::storeChanged(this, m_pduAcknowledged, bAcknowledged, &SettingsSerializer::pduAcknowledgedChanged);
}

int SettingsSerializer::minMcuMaxMotorSpeed() const
{
    return setting("mcuMaxMotorSpeed").min;
}

int SettingsSerializer::maxMcuMaxMotorSpeed() const
{
    return setting("mcuMaxMotorSpeed").max;
}

int SettingsSerializer::minMcuNominalMotorSpeed() const
{
    return setting("mcuNominalMotorSpeed").min;
}

int SettingsSerializer::minMcuAccelerationTime() const
{
    return setting("mcuAccelerationTime").min;
}

int SettingsSerializer::minMcuDecelerationTime() const
{
    return setting("mcuDecelerationTime").min;
}

int SettingsSerializer::minAgsaPossibleBlockageWarningThreshold() const
{
    return setting("agsaPossibleBlockageWarningThreshold").min;
}

int SettingsSerializer::maxAgsaPossibleBlockageWarningThreshold() const
{
    return setting("agsaPossibleBlockageWarningThreshold").max;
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
