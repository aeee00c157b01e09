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
using Holder = Setting::Holder;

// Types without a branch of their own, such as enums and unsigned numbers, are stored as int.
// fromJson() and jsonTypeOf() must branch on the same types, or a saved value would not load
// again.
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

// The reverse of toJson(). A value of the wrong JSON type turns into false, an empty text, an
// empty list or 0, which is why Setting::read() puts the default in its place beforehand.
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
            // Entries that are not texts are dropped instead of becoming empty texts: ["a", 3,
            // "b"] loads as a and b.
            if (entry.isString())
                list.append(entry.toString());
        }
        return list;
    } else
        return static_cast<T>(value.toInt());
}

// Setting::read() switches on this type to decide how a key is checked and read.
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
    // The default is converted to the setter's type first, so that a text literal, for instance,
    // becomes a QString before toJson() chooses its branch.
    row.defaultValue = toJson(Value(defaultValue));
    row.holder = holder;
    // holderOf is asked on each call, not when the row is built, so a peer set later is found. The
    // result is dereferenced unchecked; callers ask isHeldBy() first.
    row.get = [=](const S& store) { return toJson((holderOf(store)->*get)()); };
    row.set = [=](S& store, const QJsonValue& value) { (holderOf(store)->*set)(fromJson<Value>(value)); };
    return row;
}

} // namespace

// The settings file's keys in file order. Loading goes through the setters in this order,
// so each real change is announced.
const std::vector<Setting>& SettingsSerializer::settingsTable()
{
    // One accessor serves both get and set, hence the cast. Reading calls only const getters, and
    // writing starts from a store that was not const to begin with.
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

    // Built once, on the first call, and shared by all stores. The rows therefore keep no store of
    // their own and are handed one on each get and set.
    static const std::vector<Setting> table = [&] {
        std::vector<Setting> rows;
        // clang-format off
#define ZYR_SETTING_ROW(kind, Type, name, key, defaultValue, limit, getter, setter, signal, parameters, options) \
        rows.push_back(row(key, defaultValue, &S::getter, &S::setter).limits(SettingLimits::limit) options);
        // The options of a row are pasted behind limits(), so they are chained calls such as
        // .kept() or .then(); the rvalue builders pass the temporary row along.
        ZYR_SETTINGS(ZYR_SETTING_ROW)
#undef ZYR_SETTING_ROW
        // clang-format on

        rows.push_back(pduRow("pduDcHallSteps", 4000, &Pdu::steps, &Pdu::setSteps));
        rows.push_back(pduRow("pduDcHallPwmDuty10th", 1000, &Pdu::pwmDuty10th, &Pdu::setPwmDuty10th));
        rows.push_back(pduRow("pduDcHallPwmFreq", 8000, &Pdu::pwmFrequency, &Pdu::setPwmFrequency));

        // The peer rows set no limits, so a peer's setter receives the number just as it was read.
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
    // Worked out per store, because a row with a product default takes it from that store and not
    // from the shared table.
    const QJsonValue fallback = defaultFor(store);
    switch (type) {
    case QJsonValue::Bool:
        return JsonHelper::read(obj, name, fallback.toBool());
    case QJsonValue::String:
        return JsonHelper::read(obj, name, fallback.toString());
    case QJsonValue::Array:
        // Only the array itself is checked here; entries of a wrong type are sorted out later by
        // fromJson().
        return obj.value(name).isArray() ? obj.value(name) : fallback;
    default:
        return JsonHelper::read(obj, name, fallback.toInt());
    }
}

// Must be true before get or set of a row is called, since both go through the peer pointer. The
// store's own rows are always held.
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

// Compares the text of the keys, not the pointers. The key must be in the table: running past the
// loop is undefined behaviour, not an error the caller can handle.
const SettingsSerializer::Setting& SettingsSerializer::setting(const char* key)
{
    for (const Setting& row : settingsTable()) {
        if (std::strcmp(row.key, key) == 0)
            return row;
    }
    Q_UNREACHABLE();
}

// With bKeepKept the rows marked kept() retain their values; without it they are reset too. Values
// go through the setters, but the afterLoad hooks do not run.
void SettingsSerializer::applyTableDefaults(bool bKeepKept)
{
    for (const Setting& row : settingsTable()) {
        if (row.isHeldBy(*this) && !(bKeepKept && row.keptByDefaults))
            row.set(*this, row.defaultFor(*this));
    }
}

// Loading replaces rather than merges: a missing key sets its default, so an empty object resets
// every held row, including those marked kept().
void SettingsSerializer::readJson(const QJsonObject& obj)
{
    for (const Setting& row : settingsTable()) {
        if (!row.isHeldBy(*this))
            continue;
        row.set(*this, row.read(obj, *this));
        // The hook runs before the next row is loaded, so it sees the new values of the rows up to
        // its own and the old values of those after it.
        if (row.afterLoad)
            (this->*row.afterLoad)();
    }
}

QJsonObject SettingsSerializer::toJson() const
{
    QJsonObject obj;
    obj.insert(QStringLiteral("version"), CurrentSettingsVersion);
    for (const Setting& row : settingsTable()) {
        // The keys of an absent peer are left out, so a later load of this object with the peer
        // present gives that peer its defaults.
        if (row.isHeldBy(*this))
            obj.insert(QLatin1String(row.key), row.get(*this));
    }
    return obj;
}
