#pragma once

// One row for every stored setting: its key in the settings file, JSON type, default
// and limits, and the accessors through which the store reads and writes it. Loading,
// saving, the defaults and the limited setters all work from the table, so a new
// setting is one row plus its property. Private to the settings store.
#include "SettingsSerializer.h"

#include <QJsonObject>
#include <QJsonValue>

#include <functional>
#include <type_traits>
#include <vector>

struct SettingsSerializer::Setting
{
    // What the setter does with a value outside [min, max].
    enum class Limit {
        None,
        Offered,         // not enforced; the settings screens offer this range
        Clamp,           // brought to the nearer limit
        OutsideGivesMin, // replaced by min
        BelowMinIgnored, // a value below min changes nothing
    };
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
    Limit limit = Limit::None;
    int min = 0;
    int max = 0;
    Getter get;
    Setter set;
    // Runs right after the value was loaded from the file.
    void (SettingsSerializer::*afterLoad)() = nullptr;

    Setting&& kept() &&
    {
        keptByDefaults = true;
        return std::move(*this);
    }
    Setting&& limits(Limit rule, int minimum, int maximum) &&
    {
        limit = rule;
        min = minimum;
        max = maximum;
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
