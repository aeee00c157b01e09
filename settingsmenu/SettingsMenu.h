/*
 * Describes one settings row as a QObject whose properties QML binds to. The enums say how a row
 * is shown, which action it stands for and which switch it carries; the remaining properties hold
 * its texts and states. C++ fills a row through the setters, and each property's signal makes the
 * bound QML follow. QML itself can write only the toggle value and the action value.
 */
#pragma once

#include <QObject>
#include <QString>

// One row of a settings page: its text, how its value is shown, the page a tap opens or
// the setting it toggles, and whether it reacts to taps.
class SettingsMenu : public QObject
{
    Q_OBJECT

public:
    enum SettingEntryTypes {
        // Not the starting value: a new row is an ENTRYTYPE_MAINENTRY until setMenuType() is
        // called.
        ENTRYTYPE_UNDEFINED = 0,
        ENTRYTYPE_STRING = 1,
        ENTRYTYPE_IMAGE = 2,
        ENTRYTYPE_NOVALUE = 3,
        ENTRYTYPE_MAINENTRY = 4,
        ENTRYTYPE_RADIOBUTTON = 5,
        ENTRYTYPE_ACTION = 6,
        ENTRYTYPE_TOGGLE_SWITCH = 7,
        // One past the last real type, 7 + 1. The numbers are written out, so a type added before
        // it means raising this one by hand.
        ENTRYTYPE_LAST = 8,
    };
    // Registers the enum with Qt's meta-object system, which gives QML and debug output access to
    // the names.
    Q_ENUM(SettingEntryTypes)

    enum ActionEntryTypes {
        // The starting value of a new row, which therefore has no action until setActionType() is
        // called.
        ACTIONTYPE_NONE = 0,
        ACTIONTYPE_TIME = 1,
        ACTIONTYPE_DATE = 2,
        ACTIONTYPE_STDBY = 3,
        ACTIONTYPE_SETTINGS_MODE_EXIT_TIMEOUT = 4,
        ACTIONTYPE_AGSA_DELAY = 5,
        ACTIONTYPE_SUCCESS = 6,
        ACTIONTYPE_ERROR = 7,
        ACTIONTYPE_CONFIRM = 8,
        ACTIONTYPE_FACTORY_RESET = 9,
        ACTIONTYPE_RADIOBUTTON = 10,
        ACTIONTYPE_PIN = 11,
        ACTIONTYPE_CALIB = 12,
        ACTIONTYPE_DISK_USAGE_TIME = 13,
        ACTIONTYPE_CPC = 14,
        ACTIONTYPE_PW = 15,
        ACTIONTYPE_LOGIN = 16,
        ACTIONTYPE_SLIDER_ADJUSTMENT = 17,
        ACTIONTYPE_TEXTBOX = 18,
        ACTIONTYPE_DISPLAY_TEST = 19,
        ACTIONTYPE_MOTOR_TEST_AGSA_MOVE_STEPS = 20,
        ACTIONTYPE_MOTOR_TEST_AGSA_STOP = 21,
        ACTIONTYPE_MOTOR_TEST_AGSA_LONG_DURATION_START = 22,
        ACTIONTYPE_MOTOR_TEST_AGSA_LONG_DURATION_STOP = 23,
        ACTIONTYPE_MOTOR_TEST = 24,
        ACTIONTYPE_MOTOR_TEST_PDU = 25,
        ACTIONTYPE_STATISTICS = 26,
        ACTIONTYPE_NOTIFICATION_CENTER = 27,
        ACTIONTYPE_MACHINE_INFO = 28,
        ACTIONTYPE_OWNERS_MANUAL = 29,
        ACTIONTYPE_TUTORIAL = 30,
        ACTIONTYPE_DDD_TEST = 31,
        ACTIONTYPE_SYSTEM_SETUP = 32,
        // End marker, one above the last action, and to be raised when an action is added.
        ACTIONTYPE_LAST = 33,
    };
    Q_ENUM(ActionEntryTypes)

    enum ToggleSwitchTypes {
        // The starting value, for rows that carry no switch.
        TOGGLE_SWITCH_FOR_NONE = 0,
        TOGGLE_SWITCH_FOR_SHOWTEMP = 1,
        TOGGLE_SWITCH_FOR_SHOWRPM = 2,
        TOGGLE_SWITCH_FOR_WARNINGTEMP = 3,
        TOGGLE_SWITCH_FOR_LIBRARYMODE_ENABLING = 4,
        TOGGLE_SWITCH_FOR_AGSA_ENABLE = 5,
        TOGGLE_SWITCH_FOR_AGSA_POSSIBLE_BLOCKAGE_WARNING_ENABLE = 6,
        TOGGLE_SWITCH_FOR_TIMEMODE_ENABLING = 7,
        TOGGLE_SWITCH_FOR_DOSING_TIME = 8,
        TOGGLE_SWITCH_FOR_SHOWSPOT = 9,
        TOGGLE_SWITCH_FOR_SPOT_LIGHT_PERMANENT_ENABLE = 10,
        TOGGLE_SWITCH_FOR_WIFI = 11,
        TOGGLE_SWITCH_FOR_AUTOLOG = 12,
        TOGGLE_SWITCH_FOR_AGSA_BLOCKAGE_DETECT = 13,
        TOGGLE_SWITCH_FOR_AGSA_LIVE_MODE = 14,
        // End marker like the other two LAST values, not a switch.
        TOGGLE_SWITCH_FOR_LAST = 15,
    };
    Q_ENUM(ToggleSwitchTypes)

    Q_PROPERTY(QString menuName READ menuName NOTIFY menuNameChanged)
    Q_PROPERTY(SettingEntryTypes menuType READ menuType NOTIFY menuTypeChanged)
    Q_PROPERTY(bool toggleSwitchValue READ toggleSwitchValue WRITE setToggleSwitchValue NOTIFY toggleSwitchValueChanged)
    Q_PROPERTY(ToggleSwitchTypes toggleSwitchType READ toggleSwitchType NOTIFY toggleSwitchTypeChanged)
    Q_PROPERTY(QString stringValue READ stringValue NOTIFY stringValueChanged)
    Q_PROPERTY(int linkedSettingsState READ linkedSettingsState NOTIFY linkedSettingsStateChanged)
    Q_PROPERTY(ActionEntryTypes actionType READ actionType NOTIFY actionTypeChanged)
    Q_PROPERTY(QString actionValue READ actionValue WRITE setActionValue NOTIFY actionValueChanged)
    Q_PROPERTY(bool menuChoosable READ menuChoosable NOTIFY menuChooseableChanged)
    Q_PROPERTY(bool userRightsObtained READ userRightsObtained NOTIFY userRightsObtainedChanged)

    explicit SettingsMenu(QObject* parent = nullptr);

    QString menuName() const { return m_menuName; }
    void setMenuName(const QString& name);
    SettingEntryTypes menuType() const { return m_menuType; }
    void setMenuType(SettingEntryTypes type);
    // Written from both sides: QML through the property's WRITE, C++ through the same setter.
    // Either way the signal comes only when the value really changes.
    bool toggleSwitchValue() const { return m_toggleSwitchValue; }
    void setToggleSwitchValue(bool value);
    ToggleSwitchTypes toggleSwitchType() const { return m_toggleSwitchType; }
    void setToggleSwitchType(ToggleSwitchTypes type);
    QString stringValue() const { return m_stringValue; }
    void setStringValue(const QString& value);
    // A plain int without a range check; the row passes it on and does not interpret it.
    int linkedSettingsState() const { return m_linkedSettingsState; }
    void setLinkedSettingsState(int state);
    ActionEntryTypes actionType() const { return m_actionType; }
    void setActionType(ActionEntryTypes type);
    // The second property QML can write. Setting it does not touch actionType, which QML can only
    // read.
    QString actionValue() const { return m_actionValue; }
    void setActionValue(const QString& value);
    bool menuChoosable() const { return m_menuChoosable; }
    void setMenuChoosable(bool choosable);
    bool userRightsObtained() const { return m_userRightsObtained; }
    void setUserRightsObtained(bool obtained);

signals:
    void menuNameChanged();
    void menuTypeChanged();
    void toggleSwitchValueChanged();
    void toggleSwitchTypeChanged();
    void stringValueChanged();
    void linkedSettingsStateChanged();
    void actionTypeChanged();
    void actionValueChanged();
    // Spelled differently from menuChoosable. A QML handler is named after the signal, so renaming
    // it also affects handlers written for it.
    void menuChooseableChanged();
    void userRightsObtainedChanged();

private:
    QString m_menuName;
    // The initial values make a row usable before anything is set: a main entry without switch or
    // action, choosable and with rights obtained.
    SettingEntryTypes m_menuType = ENTRYTYPE_MAINENTRY;
    bool m_toggleSwitchValue = false;
    ToggleSwitchTypes m_toggleSwitchType = TOGGLE_SWITCH_FOR_NONE;
    QString m_stringValue;
    int m_linkedSettingsState = 0;
    ActionEntryTypes m_actionType = ACTIONTYPE_NONE;
    QString m_actionValue;
    // Kept apart from m_userRightsObtained: changing one does not alter the other, so a reader
    // that needs both has to check both.
    bool m_menuChoosable = true;
    bool m_userRightsObtained = true;
};
