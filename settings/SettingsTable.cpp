// The table of stored settings and the work done from it: loading, saving, defaults and
// the limit checks of the setters.
#include "SettingsTable.h"

#include "JsonHelper.h"

#include <QJsonArray>

#include <cstring>
#include <limits>

namespace {

using S = SettingsSerializer;
using Setting = S::Setting;
using Limit = Setting::Limit;
using Holder = Setting::Holder;

template <class T>
QJsonValue toJson(const T& value)
{
    if constexpr (std::is_same_v<T, bool> || std::is_same_v<T, QString>)
        return QJsonValue(value);
    else if constexpr (std::is_same_v<T, QStringList>)
        return QJsonArray::fromStringList(value);
    else
        return QJsonValue(static_cast<int>(value));
}

template <class T>
T fromJson(const QJsonValue& value)
{
    if constexpr (std::is_same_v<T, bool>)
        return value.toBool();
    else if constexpr (std::is_same_v<T, QString>)
        return value.toString();
    else if constexpr (std::is_same_v<T, QStringList>) {
        QStringList list;
        for (const QJsonValue& entry : value.toArray()) {
            if (entry.isString())
                list.append(entry.toString());
        }
        return list;
    } else
        return static_cast<T>(value.toInt());
}

template <class T>
QJsonValue::Type jsonTypeOf()
{
    if constexpr (std::is_same_v<T, bool>)
        return QJsonValue::Bool;
    else if constexpr (std::is_same_v<T, QString>)
        return QJsonValue::String;
    else if constexpr (std::is_same_v<T, QStringList>)
        return QJsonValue::Array;
    else
        return QJsonValue::Double;
}

// A row whose getter and setter live on holderOf(store): the store itself or a peer.
template <class T, class Object, class R, class A, class HolderOf>
Setting makeRow(const char* key, const T& defaultValue, Holder holder, HolderOf holderOf, R (Object::*get)() const,
                void (Object::*set)(A))
{
    using Value = std::decay_t<A>;
    Setting row;
    row.key = key;
    row.type = jsonTypeOf<Value>();
    row.defaultValue = toJson(Value(defaultValue));
    row.holder = holder;
    row.get = [=](const S& store) { return toJson((holderOf(store)->*get)()); };
    row.set = [=](S& store, const QJsonValue& value) { (holderOf(store)->*set)(fromJson<Value>(value)); };
    return row;
}

} // namespace

// The settings file's keys in file order. Loading goes through the setters in this order,
// so each real change is announced.
const std::vector<Setting>& SettingsSerializer::settingsTable()
{
    const auto self = [](const S& store) { return const_cast<S*>(&store); };
    const auto pdu = [](const S& store) { return store.m_pduMotorDriver; };
    const auto agsa = [](const S& store) { return store.m_agsaControl; };
    const auto row = [&](const char* key, auto defaultValue, auto get, auto set) {
        return makeRow(key, defaultValue, Holder::Store, self, get, set);
    };
    const auto pduRow = [&](const char* key, int defaultValue, auto get, auto set) {
        return makeRow(key, defaultValue, Holder::PduMotor, pdu, get, set);
    };
    const auto agsaRow = [&](const char* key, auto defaultValue, auto get, auto set) {
        return makeRow(key, defaultValue, Holder::Agsa, agsa, get, set);
    };
    using Pdu = SettingsPduMotorPeer;
    using Agsa = SettingsAgsaPeer;

    static const std::vector<Setting> table = [&] {
        std::vector<Setting> rows;
        rows.push_back(row("grinderName", QString(), &S::grinderName, &S::setGrinderName));
        rows.push_back(row("timeModeIsEnabled", true, &S::timeModeIsEnabled, &S::setTimeModeIsEnabled));
        rows.push_back(row("libraryModeIsEnabled", true, &S::libraryModeIsEnabled, &S::setLibraryModeIsEnabled));
        rows.push_back(
            row("spotLightPermanentEnabled", false, &S::isSpotLightPermanentEnabled, &S::setSpotLightPermanentEnabled)
                .kept());
        rows.push_back(row("agsaEnabled", true, &S::agsaEnabled, &S::setAgsaEnabled));
        rows.push_back(row("agsaStartDelaySec", 2, &S::agsaStartDelaySec, &S::setAgsaStartDelaySec));
        rows.push_back(row("agsaPossibleBlockageWarningEnabled", true, &S::agsaPossibleBlockageWarningEnabled,
                           &S::setAgsaPossibleBlockageWarningEnabled));
        rows.push_back(row("agsaPossibleBlockageWarningThreshold", 100, &S::agsaPossibleBlockageWarningThreshold,
                           &S::setAgsaPossibleBlockageWarningThreshold)
                           .limits(Limit::Offered, 50, 200));
        rows.push_back(row("displayBrightness", 10, &S::displayBrightness, &S::setDisplayBrightness));
        // The indices select rows of the time tables and the statistics board's periods.
        rows.push_back(
            row("standbyTimeIndex", 2, &S::stdbyTimeIndex, &S::setStdbyTimeIndex).limits(Limit::Clamp, 0, 4));
        rows.push_back(
            row("settingsModeExitTimeIndex", 4, &S::settingsModeExitTimeIndex, &S::setSettingsModeExitTimeIndex)
                .limits(Limit::OutsideGivesMin, 0, 6));
        rows.push_back(
            row("ddd1CalibrationAngleDeg", 0, &S::ddd1CalibrationAngle10thDeg, &S::setDdd1CalibrationAngle10thDeg)
                .kept());
        rows.push_back(
            row("ddd2CalibrationAngleDeg", 0, &S::ddd2CalibrationAngleq10thDeg, &S::setDdd2CalibrationAngle10thDeg)
                .kept());
        rows.push_back(row("startOfWeekIsSunNotMon", false, &S::isStartOfWeekSun, &S::setStartOfWeekSunday));
        rows.push_back(row("statisticsPeriodIndex", 0, &S::statisticsPeriodIndex, &S::setStatisticsPeriodIndex)
                           .limits(Limit::Clamp, 0, 3));
        rows.push_back(row("discUsageMaxHours", 120, &S::discUsageMaxHours, &S::setDiscUsageMaxHours)
                           .limits(Limit::BelowMinIgnored, 1, std::numeric_limits<int>::max()));
        rows.push_back(row("showRpm", true, &S::showRpm, &S::setShowRpm));
        rows.push_back(row("showTemp", false, &S::showTemp, &S::setShowTemp));
        rows.push_back(row("showTempWarning", true, &S::showTempWarning, &S::setShowTempWarning));
        rows.push_back(row("showDosingTime", false, &S::showDosingTime, &S::setShowDosingTime));
        rows.push_back(row("showSpotlight", true, &S::showSpotLight, &S::setShowSpotLight));
        rows.push_back(row("tempUnit", ZyrGlobals::TEMPUNIT_CELSIUS, &S::tempUnit, &S::setTempUnit));
        rows.push_back(row("tempThresholdCelsiusX100", 4500, &S::tempThresCelsiusX100, &S::setTempThresCelsiusX100));
        rows.push_back(
            row("userAutoLoginAs", ZyrGlobals::NoRole, &S::currentLoggedInUserRole, &S::setCurrentLoggedInUserRole));
        rows.push_back(row("userAutoLogoutEnable", true, &S::isUserAutoLogoutEnabled, &S::setUserAutoLogoutEnable));
        rows.push_back(row("userPinForOwner", QString(), &S::userPinForOwner, &S::setUserPinForOwner)
                           .fromProductDefaults(&ProductDefaults::ownerPin));
        rows.push_back(row("userPinForTechnician", QString(), &S::userPinForTechnician, &S::setUserPinForTechnician)
                           .fromProductDefaults(&ProductDefaults::technicianPin));
        rows.push_back(row("wifiMode", ZyrGlobals::MODE_OFF, &S::wifiMode, &S::setWifiMode));
        rows.push_back(row("wifiApPassword", QString(), &S::wifiApPassword, &S::setWifiApPassword));
        rows.push_back(
            row("wifiApSsid", QString(), &S::wifiApSsid, &S::setWifiApSsid).then(&S::applyWifiSettingsToDriver));
        // The maximum speed bounds the other three on the settings screens.
        rows.push_back(row("mcuMaxMotorSpeed", 1500, &S::mcuMaxMotorSpeed, &S::setMcuMaxMotorSpeed)
                           .limits(Limit::Offered, 500, 1500));
        rows.push_back(row("mcuNominalMotorSpeed", 1500, &S::mcuNominalMotorSpeed, &S::setMcuNominalMotorSpeed)
                           .limits(Limit::Offered, 0, 1500));
        rows.push_back(row("mcuAccelerationTime", 200, &S::mcuAccelerationTime, &S::setMcuAccelerationTime)
                           .limits(Limit::Offered, 100, 1500));
        rows.push_back(row("mcuDecelerationTime", 200, &S::mcuDecelerationTime, &S::setMcuDecelerationTime)
                           .limits(Limit::Offered, 100, 1500)
                           .then(&S::raiseMcuConfigChanged));
        rows.push_back(
            row("mcuProtocolLoggingEnabled", false, &S::isMcuProtocolLoggingEnabled, &S::setMcuProtocolLoggingEnabled));
        rows.push_back(row("pduInstalled", false, &S::isPduInstalled, &S::setPduInstalled));
        rows.push_back(row("systemSetupDone", false, &S::isSystemSetupDone, &S::setSystemSetupDone).kept());
        rows.push_back(row("initialSetupDone", false, &S::isInitialSetupDone, &S::setInitialSetupDone));
        rows.push_back(row("pduAcknowledged", false, &S::isPduAcknowledged, &S::setPduAcknowledged));
        // What a technician may start from the web: flushing the file systems and restarting.
        rows.push_back(row("allowedServicePrograms",
                           QStringList{ QStringLiteral("/bin/sync"), QStringLiteral("/sbin/reboot") },
                           &S::allowedServicePrograms, &S::setAllowedServicePrograms));

        rows.push_back(pduRow("pduDcHallSteps", 4000, &Pdu::steps, &Pdu::setSteps));
        rows.push_back(pduRow("pduDcHallPwmDuty10th", 1000, &Pdu::pwmDuty10th, &Pdu::setPwmDuty10th));
        rows.push_back(pduRow("pduDcHallPwmFreq", 8000, &Pdu::pwmFrequency, &Pdu::setPwmFrequency));

        rows.push_back(agsaRow("agsaStepperSteps", 1000, &Agsa::steps, &Agsa::setSteps));
        rows.push_back(agsaRow("agsaStepperRunFreq", 10000, &Agsa::runFrequency, &Agsa::setRunFrequency));
        rows.push_back(agsaRow("agsaStepperApproachFreq", 300, &Agsa::approachFrequency, &Agsa::setApproachFrequency));
        rows.push_back(agsaRow("agsaTestLiveMode", true, &Agsa::testLiveMode, &Agsa::setTestLiveMode));
        rows.push_back(
            agsaRow("agsaTestBlockageDetect", true, &Agsa::testBlockageDetect, &Agsa::setTestBlockageDetect));
        rows.push_back(agsaRow("agsaLdtStartDddValue", 5, &Agsa::manualStartDddValue, &Agsa::setManualStartDddValue));
        rows.push_back(agsaRow("agsaLdtStopDddValue", 795, &Agsa::manualStopDddValue, &Agsa::setManualStopDddValue));
        rows.push_back(agsaRow("agsaLdtCyclesNum", 100, &Agsa::manualCyclesNum, &Agsa::setManualCyclesNum));
        rows.push_back(agsaRow("agsaLdtTestSteps", 1000, &Agsa::testSteps, &Agsa::setTestSteps));
        return rows;
    }();
    return table;
}

QJsonValue SettingsSerializer::Setting::read(const QJsonObject& obj, const SettingsSerializer& store) const
{
    const QString name = QLatin1String(key);
    const QJsonValue fallback = defaultFor(store);
    switch (type) {
    case QJsonValue::Bool:
        return JsonHelper::read(obj, name, fallback.toBool());
    case QJsonValue::String:
        return JsonHelper::read(obj, name, fallback.toString());
    case QJsonValue::Array:
        return obj.value(name).isArray() ? obj.value(name) : fallback;
    default:
        return JsonHelper::read(obj, name, fallback.toInt());
    }
}

bool SettingsSerializer::Setting::isHeldBy(const SettingsSerializer& store) const
{
    switch (holder) {
    case Holder::PduMotor:
        return store.m_pduMotorDriver != nullptr;
    case Holder::Agsa:
        return store.m_agsaControl != nullptr;
    case Holder::Store:
        break;
    }
    return true;
}

const SettingsSerializer::Setting& SettingsSerializer::setting(const char* key)
{
    for (const Setting& row : settingsTable()) {
        if (std::strcmp(row.key, key) == 0)
            return row;
    }
    Q_UNREACHABLE();
}

int SettingsSerializer::limited(const char* key, int value, int current)
{
    const Setting& row = setting(key);
    switch (row.limit) {
    case Limit::Clamp:
        return qBound(row.min, value, row.max);
    case Limit::OutsideGivesMin:
        return checkRanges(value, row.min, row.min, row.max);
    case Limit::BelowMinIgnored:
        return value < row.min ? current : value;
    case Limit::None:
    case Limit::Offered:
        break;
    }
    return value;
}

void SettingsSerializer::applyTableDefaults(bool bKeepKept)
{
    for (const Setting& row : settingsTable()) {
        if (row.isHeldBy(*this) && !(bKeepKept && row.keptByDefaults))
            row.set(*this, row.defaultFor(*this));
    }
}

void SettingsSerializer::readJson(const QJsonObject& obj)
{
    for (const Setting& row : settingsTable()) {
        if (!row.isHeldBy(*this))
            continue;
        row.set(*this, row.read(obj, *this));
        if (row.afterLoad)
            (this->*row.afterLoad)();
    }
}

QJsonObject SettingsSerializer::toJson() const
{
    QJsonObject obj;
    obj.insert(QStringLiteral("version"), CurrentSettingsVersion);
    for (const Setting& row : settingsTable()) {
        if (row.isHeldBy(*this))
            obj.insert(QLatin1String(row.key), row.get(*this));
    }
    return obj;
}
