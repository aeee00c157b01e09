#pragma once

#include "SettingsMenu.h"
#include "StateMachine.h"
#include "ZyrGlobals.h"

#include <QObject>
#include <QString>
#include <QVector>

#include <memory>

class DiskUsageTime;
class NotificationCenter;
class SettingsMenuAgsaPeer;
class SettingsMenuContentFactory;
class SettingsSerializer;
class SqliteInterface;
class StatisticsBoard;
class WifiDriver;

// Navigation of the settings menu: one state a page, a tree of allowed transitions whose
// entry actions build the pages, a history for the back button and saved list positions.
// Also checks and stores PINs, logs out and applies the toggle rows.
class SettingsStatemachine : public QObject
{
    Q_OBJECT
    Q_PROPERTY(SettingsState settingsState READ settingsState NOTIFY settingsStateChanged)

public:
    enum SettingsState {
        SETTING_MAIN = 0,
        SETTING_SERVICE = 1,
        SETTING_SERVICE_DISC_CALIB = 2,
        SETTING_SERVICE_DISC_USAGE_TIME = 3,
        SETTING_SERVICE_DISPLAY_TEST = 4,
        SETTING_SERVICE_MOTOR_TEST = 5,
        SETTING_SERVICE_MOTOR_TEST_PDU = 6,
        SETTING_SERVICE_MOTOR_TEST_AGSA = 7,
        SETTING_SERVICE_MOTOR_TEST_AGSA_MOVE_TO_DDD = 8,
        SETTING_SERVICE_MOTOR_TEST_AGSA_NUM_STEPS = 9,
        SETTING_SERVICE_MOTOR_TEST_AGSA_FREQUENCY = 10,
        SETTING_SERVICE_MOTOR_TEST_AGSA_LONG_DURATION = 11,
        SETTING_SERVICE_DDD_TEST = 12,
        SETTING_SERVICE_MCU_CONFIG = 13,
        SETTING_SERVICE_MCU_CONFIG_MAX_MOTOR_SPEED = 14,
        SETTING_SERVICE_MCU_CONFIG_NOMINAL_MOTOR_SPEED = 15,
        SETTING_SERVICE_MCU_CONFIG_ACCELERATION_TIME = 16,
        SETTING_SERVICE_MCU_CONFIG_DECELERATION_TIME = 17,
        SETTING_SERVICE_SYSTEM_SETUP = 18,
        SETTING_SYSTEM = 19,
        SETTING_SYSTEM_DATE = 20,
        SETTING_SYSTEM_TIME = 21,
        SETTING_SYSTEM_GRINDERNAME = 22,
        SETTING_SYSTEM_FACTORY_RESET = 23,
        SETTING_SYSTEM_TEMP_UNIT = 24,
        SETTING_SYSTEM_WIFI_SETTING = 25,
        SETTING_SYSTEM_WIFI_SETTING_IP = 26,
        SETTING_SYSTEM_WIFI_SETTING_PW = 27,
        SETTING_SYSTEM_WIFI_SETTING_SSID = 28,
        SETTING_SYSTEM_START_OF_WEEK = 29,
        SETTING_CUSTOMIZE = 30,
        SETTING_CUSTOMIZE_TEMP = 31,
        SETTING_CUSTOMIZE_TEMP_THRESH = 32,
        SETTING_CUSTOMIZE_BRIGHTNESS = 33,
        SETTING_CUSTOMIZE_STDBY_ADJ = 34,
        SETTING_CUSTOMIZE_SETTINGS_MODE_EXIT_TIMEOUT_ADJ = 35,
        SETTING_CUSTOMIZE_AGSA_DELAY = 36,
        SETTING_CUSTOMIZE_AGSA_POSSIBLE_BLOCKAGE_WARNING = 37,
        SETTING_CUSTOMIZE_AGSA_POSSIBLE_BLOCKAGE_WARNING_THRESHOLD = 38,
        SETTING_USER_CPC = 39,
        SETTING_USER_CPC_STORE = 40,
        SETTING_USER_CPC_TECH = 41,
        SETTING_USER = 42,
        SETTING_USER_LOGIN = 43,
        SETTING_USER_LOGOUT = 44,
        SETTING_USER_STORE = 45,
        SETTING_USER_TECHNICIAN = 46,
        SETTING_INFO = 47,
        SETTING_INFO_STATISTICS = 48,
        SETTING_INFO_NOTIFICATION_CENTER = 49,
        SETTING_INFO_MACHINE_INFO = 50,
        SETTING_INFO_OWNERS_MANUAL = 51,
        SETTING_INFO_GRINDER_TUTORIAL = 52,
        SETTING_INFO_PDU_TUTORIAL = 53,
        SETTING_INVALID = 54,
    };
    Q_ENUM(SettingsState)

    // Whether entering a page asks for the logged-in role's rights. Only the recover action
    // of a lost system clock waives them: the clock must be set whoever stands there.
    enum class RightsCheck {
        Required,
        Waived,
    };

    explicit SettingsStatemachine(QObject* parent = nullptr);
    ~SettingsStatemachine() override;

    // Peers are not owned. wifiDriver and agsa may be null (their rows then read as unknown).
    void create(SettingsSerializer* settings, SqliteInterface* sqlite, NotificationCenter* notificationCenter,
                WifiDriver* wifiDriver, SettingsMenuAgsaPeer* agsa);

    // The one way of changing page. bBack: a back navigation, which neither pushes the
    // history nor asks for rights.
    bool setSettingsState(SettingsState state, bool bBack, RightsCheck rightsCheck = RightsCheck::Required);
    SettingsState settingsState() const;

    StatisticsBoard* statisticsBoard() const { return m_statisticsBoard.get(); }
    DiskUsageTime* diskUsageTime() const { return m_diskUsageTime.get(); }
    SettingsMenuContentFactory* contentFactory() const { return m_contentFactory.get(); }

    // For tests: the navigation state.
    const QVector<SettingsState>& history() const { return m_history; }
    const QVector<double>& listPositions() const { return m_listPositions; }
    const QMap<int, int>& transitions() const { return m_stateMachine.transitions(); }

    Q_INVOKABLE bool navigateToMenu(SettingsState nSettingsState);
    Q_INVOKABLE void back();
    Q_INVOKABLE void backToMainMenu();
    Q_INVOKABLE void saveMenuPosition(double dPosition);
    Q_INVOKABLE double savedMenuPostion();
    Q_INVOKABLE void menuToggleSwitchChangeHandler(SettingsMenu::ToggleSwitchTypes nToggleSwitchType,
                                                   bool bCurrentValue);
    Q_INVOKABLE bool checkPinCode(QString pin, int user, bool logIn);
    Q_INVOKABLE bool savePinCode(QString pin, int user);
    Q_INVOKABLE void logout();

public slots:
    void processMainstateChanged();

signals:
    void settingsStateChanged();
    void navigatedPrevious();
    void popNextRecoverActionStep();

private:
    void createStateMachine();
    ZyrGlobals::UserRole loggedInRole() const;
    void addEvent(int eventId, const QString& context);

    std::unique_ptr<StatisticsBoard> m_statisticsBoard;
    std::unique_ptr<DiskUsageTime> m_diskUsageTime;
    SettingsSerializer* m_settings = nullptr;
    SqliteInterface* m_sqlite = nullptr;
    SettingsMenuAgsaPeer* m_agsa = nullptr;
    QVector<SettingsState> m_history;
    QVector<double> m_listPositions;
    std::unique_ptr<SettingsMenuContentFactory> m_contentFactory;
    Runel::StateMachine<SettingsState> m_stateMachine{ SETTING_INVALID };
    // The role whose current PIN was just confirmed on the change-PIN screen: it may get a
    // new PIN without being logged in.
    ZyrGlobals::UserRole m_pinConfirmedFor = ZyrGlobals::NoRole;
};
