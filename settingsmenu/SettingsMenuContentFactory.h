#pragma once

#include "SettingsMenu.h"
#include "ZyrGlobals.h"

#include <QList>
#include <QObject>
#include <QQmlListProperty>
#include <QString>

class NotificationCenter;
class SettingsMenuAgsaPeer;
class SettingsSerializer;
class WifiDriver;

// The content of the settings page shown at a time: its rows, title and button flags.
// Each page has a builder, run as the entry action of its state, that fills them anew.
class SettingsMenuContentFactory : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QQmlListProperty<SettingsMenu> qlpMenuList READ qlpMenuList NOTIFY qlpMenuListChanged)
    Q_PROPERTY(QString menuTitle READ menuTitle WRITE setMenuTitle NOTIFY menuTitleChanged)
    Q_PROPERTY(bool navAvailable READ isNavAvailable WRITE setNavAvailable NOTIFY navAvailableChanged)
    Q_PROPERTY(bool buttonPreviousVisible READ isButtonPreviousVisible WRITE setButtonPreviousVisible NOTIFY
                   buttonPreviousVisibleChanged)
    Q_PROPERTY(bool buttonOkVisible READ isButtonOkVisible WRITE setButtonOkVisible NOTIFY buttonOkVisibleChanged)

public:
    explicit SettingsMenuContentFactory(QObject* parent = nullptr);
    ~SettingsMenuContentFactory() override;

    // Peers are not owned; wifiDriver and agsa may be null.
    void create(SettingsSerializer* settings, NotificationCenter* notificationCenter, WifiDriver* wifiDriver,
                SettingsMenuAgsaPeer* agsa);

    QQmlListProperty<SettingsMenu> qlpMenuList();
    const QList<SettingsMenu*>& menuList() const { return m_menuList; }
    // A page of one action row shows that action's screen instead of a list.
    bool isActionPage() const;

    Q_INVOKABLE QString menuTitle() const { return m_menuTitle; }
    Q_INVOKABLE void setMenuTitle(QString strMenuTitle);
    bool isNavAvailable() const { return m_navAvailable; }
    void setNavAvailable(bool available);
    bool isButtonPreviousVisible() const { return m_buttonPreviousVisible; }
    void setButtonPreviousVisible(bool visible);
    bool isButtonOkVisible() const { return m_buttonOkVisible; }
    void setButtonOkVisible(bool visible);

    // Rows go with deleteLater: the delegate whose tap rebuilt the page may still run.
    void clearMenuList();
    // The main menu keeps the rows of the last page; a logout drops them, so that no row holds
    // a value read with the role (the Wi-Fi password page holds the password in clear).
    void dropRows();

    // One builder a page.
    void buildUpMainState();
    void buildUpService();
    void buildUpServiceDiscCalibration();
    void buildUpServiceDiscUsageTime();
    void buildUpServiceDisplayTest();
    void buildUpServiceMotorTest();
    void buildUpServiceMotorTestAgsa();
    void buildUpServiceMotorTestAgsaMoveToDdd();
    void buildUpServiceMotorTestAgsaNumSteps();
    void buildUpServiceMotorTestAgsaFrequency();
    void buildUpServiceMotorTestAgsaLongDuration();
    void buildUpServiceDddTest();
    void buildUpServiceMcuConfig();
    void buildUpServiceMcuConfigMaxMotorSpeed();
    void buildUpServiceMcuConfigNominalMotorSpeed();
    void buildUpServiceMcuConfigAccelerationTime();
    void buildUpServiceMcuConfigDecelerationTime();
    void buildUpServiceSystemSetup();
    void buildUpSystem();
    void buildUpSystemDate();
    void buildUpSystemTime();
    void buildUpSystemGrindername();
    void buildUpSystemFactoryReset();
    void buildUpSystemTempUnit();
    void buildUpSystemWifi();
    void buildUpSystemWifiIp();
    void buildUpSystemWifiPassword();
    void buildUpSystemWifiSsid();
    void buildUpSystemStartOfWeek();
    void buildUpCustomize();
    void buildUpCustomizeTemp();
    void buildUpCustomizeTempThresh();
    void buildUpCustomizeBrightness();
    void buildUpCustomizeStandbyAdj();
    void buildUpCustomizeSettingsModeExitTimeoutAdj();
    void buildUpCustomizeAgsaDelay();
    void buildUpCustomizeAgsaPossibleBlockage();
    void buildUpCustomizeAgsaPossibleBlockageThreshold();
    void buildUpUserCpc();
    void buildUpUserCpcStore();
    void buildUpUserCpcTech();
    void buildUpUser();
    void buildUpUserLogin();
    void buildUpUserLogout();
    void buildUpUserStore();
    void buildUpUserTech();
    void buildUpInfo();
    void buildUpInfoStatistics();
    void buildUpInfoNotificationCenter();
    void buildUpInfoMachineInfo();
    void buildUpInfoOwnersManual();
    void buildUpInfoGrinderTutorial();

signals:
    void qlpMenuListChanged();
    void menuTitleChanged();
    void navAvailableChanged();
    void buttonPreviousVisibleChanged();
    void buttonOkVisibleChanged();
    // Declared for QML; the state machine's signal of that name is the one emitted.
    void navigatedPrevious();

private:
    enum class Flag {
        Keep,
        Off,
        On,
    };

    void beginPage(const QString& title, Flag previous, Flag ok);
    void endPage();
    SettingsMenu* addRow(const QString& name, SettingsMenu::SettingEntryTypes type);
    SettingsMenu* addLinkRow(const QString& name, SettingsMenu::SettingEntryTypes type, int linkedState,
                             const QString& value = QString());
    SettingsMenu* addToggleRow(const QString& name, SettingsMenu::ToggleSwitchTypes type, bool value);
    void buildActionPage(const QString& title, Flag previous, Flag ok, SettingsMenu::ActionEntryTypes action,
                         const QString& value = QString());

    // The address text of the IP page.
    QString ipAddressText() const;

    static int cb_menuListCount(QQmlListProperty<SettingsMenu>* list);
    static SettingsMenu* cb_menuListAt(QQmlListProperty<SettingsMenu>* list, int index);

    SettingsSerializer* m_settings = nullptr;
    NotificationCenter* m_notificationCenter = nullptr;
    WifiDriver* m_wifiDriver = nullptr;
    SettingsMenuAgsaPeer* m_agsa = nullptr;
    bool m_navAvailable = true;
    bool m_buttonPreviousVisible = false;
    bool m_buttonOkVisible = false;
    QString m_menuTitle;
    QList<SettingsMenu*> m_menuList;
    // The logged-in role, read once at the start of each page build.
    ZyrGlobals::UserRole m_role = ZyrGlobals::NoRole;
};
