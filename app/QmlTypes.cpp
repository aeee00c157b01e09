/*
 * Registers C++ types with the QML engine under four module names, at version 1.0 where a type
 * gets a QML name. Most of the types can be named in QML but not created there; two small
 * templates build the error text for them. Enums and one list type also become metatypes, so that
 * values of these types can travel in a QVariant or a queued signal. Each module is protected
 * after its last registration, which makes the order inside registerTypes() binding.
 */
#include "QmlTypes.h"

#include "AgsaMotionScheduler.h"
#include "ElapsedTimer.h"
#include "MainStatemachine.h"
#include "NotificationCenter.h"
#include "RadioButtonMenu.h"
#include "RadioButtonMenuItem.h"
#include "RecipeControl.h"
#include "SettingsSerializer.h"
#include "SettingsStatemachine.h"
#include "SpotLightDriver.h"
#include "StartStopLightDriver.h"
#include "StatisticsBoardResult.h"
#include "SwUpdateController.h"
#include "ZyrSqliteTypes.h"

#include <QMetaType>
#include <QtQml>

namespace {

const char* const Recipes = "com.dorvaline.recipes";
const char* const Drivers = "com.dorvaline.drivers";
const char* const Utils = "com.dorvaline.utils";
const char* const Api = "ZyrQmlApi";

// Objects of these types come from C++ only; QML names them for their enums and properties.
template <typename T>
void registerUncreatable(const char* uri, const char* qmlName)
{
    // A QML file that tries to create such an object gets this text as its error, for TimeRecipe
    // "Cannot create instances of TimeRecipe ".
    qmlRegisterUncreatableType<T>(uri, 1, 0, qmlName,
                                  QStringLiteral("Cannot create instances of %1 ").arg(QLatin1String(qmlName)));
}

template <typename T>
void registerApiType(const char* qmlName)
{
    qmlRegisterUncreatableType<T>(Api, 1, 0, qmlName, QStringLiteral("cannot register %1").arg(QLatin1String(qmlName)));
}

} // namespace

void QmlTypes::registerTypes()
{
    registerUncreatable<LibraryRecipe>(Recipes, "LibraryRecipe");
    registerUncreatable<LibraryGrammage>(Recipes, "LibraryGrammage");
    registerUncreatable<TimeRecipe>(Recipes, "TimeRecipe");
    // Lets QML index a bean's notes and read their length.
    qRegisterMetaType<LibraryGrammage::List>("LibraryGrammage::List");
    // From here on the engine refuses further registrations for major version 1 of this URI, so a
    // new recipe type has to go above this line.
    qmlProtectModule(Recipes, 1);

    registerUncreatable<SpotLightDriver>(Drivers, "SpotLightDriver");
    registerUncreatable<StartStopLightDriver>(Drivers, "StartStopLightDriver");
    qmlProtectModule(Drivers, 1);

    // The one type here that QML may create itself, which needs a default constructor.
    qmlRegisterType<ElapsedTimer>(Utils, 1, 0, "ElapsedTimer");
    qmlProtectModule(Utils, 1);

    // Registers a bare meta object, so QML gets at its enums without there being a C++ type to
    // create.
    qmlRegisterUncreatableMetaObject(ZyrSqliteTypes::staticMetaObject, Api, 1, 0, "ZyrSqliteTypes",
                                     QStringLiteral("cannot register ZyrSqliteTypes"));
    // The QML name differs from the class name here: QML reads the enums of MainStatemachine as
    // ZyrMainstateEnum.
    registerApiType<MainStatemachine>("ZyrMainstateEnum");
    registerApiType<SwUpdateController>("SwUpdateController");
    registerApiType<StatisticsBoardResult>("StatisticsBoardResult");
    registerApiType<RadioButtonMenuItem>("RadioButtonMenuItem");
    registerApiType<SettingsStatemachine>("SettingsStatemachine");
    registerApiType<SettingsSerializer>("SettingsSerializer");
    registerApiType<SettingsMenu>("SettingsMenu");
    registerApiType<AgsaMotionScheduler>("AgsaMotionScheduler");

    // The names are fully scoped because Qt looks metatypes up by this text.
    qRegisterMetaType<SettingsStatemachine::SettingsState>("SettingsStatemachine::SettingsState");
    qRegisterMetaType<SettingsMenu::SettingEntryTypes>("SettingsMenu::SettingEntryTypes");
    qRegisterMetaType<SettingsMenu::ActionEntryTypes>("SettingsMenu::ActionEntryTypes");
    qRegisterMetaType<SettingsMenu::ToggleSwitchTypes>("SettingsMenu::ToggleSwitchTypes");
    qRegisterMetaType<AgsaMotionScheduler::AgsaPurgeState>("AgsaMotionScheduler::AgsaPurgeState");

    // Anonymous types get no QML name; QML can still use such objects when C++ hands them out
    // through a property or a method.
    qmlRegisterAnonymousType<Notification>(Api, 1);
    qmlRegisterAnonymousType<RadioButtonMenuItem>(Api, 1);
    qmlRegisterAnonymousType<RadioButtonMenu>(Api, 1);
    qmlProtectModule(Api, 1);
}
