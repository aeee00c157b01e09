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

QString cannotCreate(const char* qmlName)
{
    return QStringLiteral("Cannot create instances of %1 ").arg(QLatin1String(qmlName));
}

} // namespace

void QmlTypes::registerTypes()
{
    const char* const recipes = "com.dorvaline.recipes";
    qmlRegisterUncreatableType<LibraryRecipe>(recipes, 1, 0, "LibraryRecipe", cannotCreate("LibraryRecipe"));
    qmlRegisterUncreatableType<LibraryGrammage>(recipes, 1, 0, "LibraryGrammage", cannotCreate("LibraryGrammage"));
    qmlRegisterUncreatableType<TimeRecipe>(recipes, 1, 0, "TimeRecipe", cannotCreate("TimeRecipe"));
    qmlProtectModule(recipes, 1);

    const char* const drivers = "com.dorvaline.drivers";
    qmlRegisterUncreatableType<SpotLightDriver>(drivers, 1, 0, "SpotLightDriver", cannotCreate("SpotLightDriver"));
    qmlRegisterUncreatableType<StartStopLightDriver>(drivers, 1, 0, "StartStopLightDriver",
                                                     cannotCreate("StartStopLightDriver"));
    qmlProtectModule(drivers, 1);

    const char* const utils = "com.dorvaline.utils";
    qmlRegisterType<ElapsedTimer>(utils, 1, 0, "ElapsedTimer");
    qmlProtectModule(utils, 1);

    const char* const api = "ZyrQmlApi";
    qmlRegisterUncreatableMetaObject(ZyrSqliteTypes::staticMetaObject, api, 1, 0, "ZyrSqliteTypes",
                                     QStringLiteral("cannot register ZyrSqliteTypes"));
    qmlRegisterUncreatableType<MainStatemachine>(api, 1, 0, "ZyrMainstateEnum",
                                                 QStringLiteral("cannot register ZyrMainstateEnum"));
    qmlRegisterUncreatableType<SwUpdateController>(api, 1, 0, "SwUpdateController",
                                                   QStringLiteral("cannot register SwUpdateController"));
    qmlRegisterUncreatableType<StatisticsBoardResult>(api, 1, 0, "StatisticsBoardResult",
                                                      QStringLiteral("cannot register StatisticsBoardResult"));
    qmlRegisterUncreatableType<RadioButtonMenuItem>(api, 1, 0, "RadioButtonMenuItem",
                                                    QStringLiteral("cannot register RadioButtonMenuItem"));
    qmlRegisterUncreatableType<SettingsStatemachine>(api, 1, 0, "SettingsStatemachine",
                                                     QStringLiteral("cannot register SettingsStatemachine"));
    qmlRegisterUncreatableType<SettingsSerializer>(api, 1, 0, "SettingsSerializer",
                                                   QStringLiteral("cannot register SettingsSerializer"));
    qmlRegisterUncreatableType<SettingsMenu>(api, 1, 0, "SettingsMenu", QStringLiteral("cannot register SettingsMenu"));
    qmlRegisterUncreatableType<AgsaMotionScheduler>(api, 1, 0, "AgsaMotionScheduler",
                                                    QStringLiteral("cannot register AgsaMotionScheduler"));

    qRegisterMetaType<SettingsStatemachine::SettingsState>("SettingsStatemachine::SettingsState");
    qRegisterMetaType<SettingsMenu::SettingEntryTypes>("SettingsMenu::SettingEntryTypes");
    qRegisterMetaType<SettingsMenu::ActionEntryTypes>("SettingsMenu::ActionEntryTypes");
    qRegisterMetaType<SettingsMenu::ToggleSwitchTypes>("SettingsMenu::ToggleSwitchTypes");
    qRegisterMetaType<AgsaMotionScheduler::AgsaPurgeState>("AgsaMotionScheduler::AgsaPurgeState");

    qmlRegisterAnonymousType<Notification>(api, 1);
    qmlRegisterAnonymousType<RadioButtonMenuItem>(api, 1);
    qmlRegisterAnonymousType<RadioButtonMenu>(api, 1);
    qmlProtectModule(api, 1);
}
