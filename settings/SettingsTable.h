#pragma once

// One row for every stored setting: its key in the settings file, JSON type, default
// and limits, and the accessors through which the store reads and writes it. Loading,
// saving and the defaults work from the table; its rows come from SettingsList.h.
// Private to the settings store.
#include "SettingsSerializer.h"

#include <QJsonObject>
#include <QJsonValue>

#include <functional>
#include <limits>
#include <type_traits>
#include <vector>

// The limit rules a row of SettingsList.h names.
namespace SettingLimits {

// What the setter does with a value outside [min, max].
enum class Rule {
    None,
    Offered,         // not enforced; the settings screens offer this range
    OutsideGivesMin, // replaced by min
    BelowMinIgnored, // a value below min changes nothing
};

struct Range
{
    Rule rule = Rule::None;
    int min = 0;
    int max = 0;

    // The value a setter stores when given value while holding current.
    int apply(int value, int current) const
    {
        switch (rule) {
        case Rule::OutsideGivesMin:
            return SettingsSerializer::checkRanges(value, min, min, max);
        case Rule::BelowMinIgnored:
            return value < min ? current : value;
        case Rule::None:
        case Rule::Offered:
            break;
        }
        return value;
    }
    // Only whole numbers have limits.
    template <class T>
    const T& apply(const T& value, const T&) const
    {
        return value;
    }
};

constexpr Range NoLimit{};
constexpr Range Offered(int min, int max)
{
    return { Rule::Offered, min, max };
}
constexpr Range OutsideGivesMin(int min, int max)
{
    return { Rule::OutsideGivesMin, min, max };
}
constexpr Range BelowMinIgnored(int min)
{
    return { Rule::BelowMinIgnored, min, std::numeric_limits<int>::max() };
}

} // namespace SettingLimits

struct SettingsSerializer::Setting
{
    // Peer settings are read and written only while the store has that peer.
    enum class Holder { Store, PduMotor, Agsa };

    using Getter = std::function<QJsonValue(const SettingsSerializer&)>;
    using Setter = std::function<void(SettingsSerializer&, const QJsonValue&)>;

    const char* key = nullptr;
    QJsonValue::Type type = QJsonValue::Null; // Bool, Double (whole numbers), String or Array (of strings)
    QJsonValue defaultValue;
    // Set for the PINs: the default comes from the image's product defaults.
    QString ProductDefaults::*productDefault = nullptr;
    Holder holder = Holder::Store;
    bool keptByDefaults = false;
    SettingLimits::Range range;
    Getter get;
    Setter set;
    // Runs right after the value was loaded from the file.
    void (SettingsSerializer::*afterLoad)() = nullptr;

    Setting&& kept() &&
    {
        keptByDefaults = true;
        return std::move(*this);
    }
    Setting&& limits(SettingLimits::Range limit) &&
    {
        range = limit;
        return std::move(*this);
    }
    Setting&& then(void (SettingsSerializer::*hook)()) &&
    {
        afterLoad = hook;
        return std::move(*this);
    }
    Setting&& fromProductDefaults(QString ProductDefaults::*member) &&
    {
        productDefault = member;
        return std::move(*this);
    }

    QJsonValue defaultFor(const SettingsSerializer& store) const
    {
        return productDefault ? QJsonValue(store.m_productDefaults.*productDefault) : defaultValue;
    }
    // The value under key if it has this row's JSON type, else the default (JsonHelper rules).
    QJsonValue read(const QJsonObject& obj, const SettingsSerializer& store) const;
    bool isHeldBy(const SettingsSerializer& store) const;
};
