// Setting accessors, limits, index tables, texts and temperature conversions.
#include "SettingsLog.h"
#include "SettingsSerializer.h"

#include "SettingsTable.h"
#include "StoreChanged.h"

#include <QtGlobal>

namespace {

// Ties the text and the number of one index together, so that the text lookup and the value lookup
// of an index read the same row.
struct IndexEntry
{
    const char* text;
    int value;
};

// The position in the table is the index and the values are minutes: index 2 gives "10m" and 10. A
// row inserted before others shifts the meaning of every index after it.
const IndexEntry StdbyTimeTable[] = {
    { "3m", 3 }, { "5m", 5 }, { "10m", 10 }, { "20m", 20 }, { "30m", 30 },
};
// An unknown index shows question marks, while code that needs a number still gets a usable 5
// minutes.
const IndexEntry UnknownStdbyTime = { "??m", 5 };

// The values are seconds here, although the texts mix seconds and minutes: index 2 gives "3m" and
// 180.
const IndexEntry SettingsModeExitTimeTable[] = {
    { "30s", 30 }, { "1m", 60 }, { "3m", 180 }, { "5m", 300 }, { "10m", 600 }, { "20m", 1200 }, { "30m", 1800 },
};
const IndexEntry UnknownSettingsModeExitTime = { "??m", 30 };

// N is deduced from the array, so the bounds check follows the table when rows are added or
// removed.
template <std::size_t N>
const IndexEntry& lookUp(const IndexEntry (&table)[N], int nIndex, const IndexEntry& unknown)
{
    // Both ends are tested because the index may be negative; the cast keeps the comparison
    // signed, since against an unsigned N a -1 would turn into a huge number.
    if (nIndex < 0 || nIndex >= static_cast<int>(N))
        return unknown;
    return table[nIndex];
}

// Truncation toward zero, kept inside int so that no input can overflow.
int truncateToInt(double value)
{
    // Converting a double outside the range of int is undefined behaviour, so the limits are
    // tested before the cast.
    if (value >= 2147483647.0)
        return 2147483647;
    if (value <= -2147483648.0)
        return -2147483647 - 1;
    return static_cast<int>(value);
}

// (value + 50) / 100 with the division truncating toward zero, without overflow.
int roundedHundreds(int nValue)
{
    // 3749 gives 3799 / 100 = 37 and 3750 gives 38. The sum is made in 64 bits because adding 50
    // near the top of int would overflow.
    return static_cast<int>((static_cast<qint64>(nValue) + 50) / 100);
}

} // namespace

// The setters of the rows of SettingsList.h that are not written by hand.
// clang-format off
#define ZYR_SETTING_SETTER(kind, Type, name, key, defaultValue, limit, getter, setter, signal, parameters, options) \
    ZYR_SETTING_SETTER_##kind(Type, name, setter, signal, limit)
// The current member goes into apply() as well, because BelowMinIgnored answers with it; the value
// then equals the stored one and no change is signalled.
#define ZYR_SETTING_SETTER_Rw(Type, name, setter, signal, limit) \
    void SettingsSerializer::setter(SettingArgument<Type> value) \
    { \
        Runel::storeChanged(this, m_##name, SettingLimits::limit.apply(value, m_##name), &SettingsSerializer::signal); \
    }
#define ZYR_SETTING_SETTER_Ro ZYR_SETTING_SETTER_Rw
#define ZYR_SETTING_SETTER_Hidden ZYR_SETTING_SETTER_Rw
// Limits and stores like the others, but passes neither object nor signal, so nothing is
// announced.
#define ZYR_SETTING_SETTER_Silent(Type, name, setter, signal, limit) \
    void SettingsSerializer::setter(SettingArgument<Type> value) \
    { \
        Runel::storeChanged(m_##name, SettingLimits::limit.apply(value, m_##name)); \
    }
// Expands to nothing. The settings table takes the address of each row's setter, so a Custom row
// still needs a handwritten one or the program does not link.
#define ZYR_SETTING_SETTER_Custom(Type, name, setter, signal, limit)
// Each row's kind is pasted onto the macro name to pick its setter, so a new kind needs its own
// macro above and an #undef below.
ZYR_SETTINGS(ZYR_SETTING_SETTER)
#undef ZYR_SETTING_SETTER
#undef ZYR_SETTING_SETTER_Rw
#undef ZYR_SETTING_SETTER_Ro
#undef ZYR_SETTING_SETTER_Hidden
#undef ZYR_SETTING_SETTER_Silent
#undef ZYR_SETTING_SETTER_Custom
// clang-format on

void SettingsSerializer::setSettingsVersion(int nSettingsVersion)
{
    Runel::storeChanged(this, m_settingsVersion, nSettingsVersion, &SettingsSerializer::settingsVersionChanged);
}

// The signal is raised only when bShow differs from the value given last; repeating the same value
// stays quiet.
void SettingsSerializer::setShowDosingTime(bool bShow)
{
    // The value itself is never used; only the announcement follows the caller.
    Runel::storeChanged(this, m_lastShowDosingTimeGiven, bShow, &SettingsSerializer::showDosingTimeChanged);
}

// The threshold is held in hundredths of a degree Celsius whatever the display unit, and converted
// on each read: 4500 gives 4500 * 1.8 + 3200 = 11300 for Fahrenheit.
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

// Rounding comes before the conversion, so the user's unit gets the whole degree: 11330 in
// Fahrenheit becomes 11300 and is handed on as 4500. The Celsius value itself need not be whole:
// 11400 becomes 4555.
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

// The limits are whole degrees of the display unit, not hundredths like the threshold: 30 for
// Celsius, 8600 / 100 = 86 for Fahrenheit.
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

// The counterpart of tempThresLowerLimit(): 60 for Celsius, 14000 / 100 = 140 for Fahrenheit.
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
    // The parameter is unsigned but the member is an int, so it is converted first and the
    // comparison is made between two ints.
    const int nValue = static_cast<int>(nSpeed);
    Runel::storeChanged(this, m_mcuMaxMotorSpeed, nValue, &SettingsSerializer::mcuMaxMotorSpeedChanged);
}

void SettingsSerializer::setMcuCommunicationEnabled(bool bEnable)
{
    Runel::storeChanged(this, m_mcuCommunicationEnabled, bEnable, &SettingsSerializer::mcuCommunicationEnabledChanged);
}

void SettingsSerializer::setPduInstalled(bool bInstalled)
{
    Runel::storeChanged(this, m_lastPduInstalledGiven, bInstalled, &SettingsSerializer::pduInstalledChanged);
}

// The limits come from the setting's table row, so they are kept in one place. The key must match
// a row exactly, because setting() has no answer for an unknown one.
int SettingsSerializer::minMcuMaxMotorSpeed() const
{
    return setting("mcuMaxMotorSpeed").range.min;
}

int SettingsSerializer::maxMcuMaxMotorSpeed() const
{
    return setting("mcuMaxMotorSpeed").range.max;
}

int SettingsSerializer::minMcuNominalMotorSpeed() const
{
    return setting("mcuNominalMotorSpeed").range.min;
}

int SettingsSerializer::minMcuAccelerationTime() const
{
    return setting("mcuAccelerationTime").range.min;
}

int SettingsSerializer::minMcuDecelerationTime() const
{
    return setting("mcuDecelerationTime").range.min;
}

int SettingsSerializer::minAgsaPossibleBlockageWarningThreshold() const
{
    return setting("agsaPossibleBlockageWarningThreshold").range.min;
}

int SettingsSerializer::maxAgsaPossibleBlockageWarningThreshold() const
{
    return setting("agsaPossibleBlockageWarningThreshold").range.max;
}

// Sends the four current values together, whether or not one of them has changed.
void SettingsSerializer::raiseMcuConfigChanged()
{
    emit mcuConfigChanged(m_mcuMaxMotorSpeed, m_mcuNominalMotorSpeed, m_mcuAccelerationTime, m_mcuDecelerationTime);
}

// Expects hundredths already in the display unit; only the rounding and the unit sign are added
// here. 3750 in Celsius gives "38°C", and 500 gives " 5°C" because the number is padded to two
// places.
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

// Both bounds are allowed values. A value outside is replaced by nDefault, not by the nearer
// bound: with 1 to 10 and default 1, a 50 gives 1.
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

// The list keeps the table's order, so the position of a choice is also its index for the lookups
// above.
QVariantList SettingsSerializer::stdbyTimeMinuteChoices() const
{
    QVariantList minutes;
    for (const IndexEntry& entry : StdbyTimeTable)
        minutes.append(entry.value);
    return minutes;
}

QVariantList SettingsSerializer::settingsModeExitTimeMinuteChoices() const
{
    QVariantList minutes;
    // Dividing by 60.0 keeps the fraction: the 30 second entry becomes 0.5, where an integer
    // division would give 0.
    for (const IndexEntry& entry : SettingsModeExitTimeTable)
        minutes.append(entry.value / 60.0);
    return minutes;
}

// The fraction is cut, not rounded: 100 gives 68 * 0.5556 = 37.8 and so 37. The cast comes before
// the subtraction so that very low values cannot overflow int.
int SettingsSerializer::fahrenheitToCelsius(int nFahrenheit)
{
    return truncateToInt((static_cast<double>(nFahrenheit) - 32) * 0.5555555555555556);
}

int SettingsSerializer::celsiusToFahrenheit(int nCelsius)
{
    return truncateToInt(nCelsius * 1.8 + 32);
}

// 3200 is the 32 degree offset in hundredths. Cutting the fraction can lose a hundredth on a round
// trip: 11400 gives 4555, which converts back to 11399; tempToString() still rounds that to 114.
int SettingsSerializer::fahrenheitX100ToCelsiusX100(int nFahrenheitX100)
{
    return truncateToInt((static_cast<double>(nFahrenheitX100) - 3200) * 0.5555555555555556);
}

int SettingsSerializer::celsiusX100ToFahrenheitX100(int nCelsiusX100)
{
    return truncateToInt(nCelsiusX100 * 1.8 + 3200);
}
