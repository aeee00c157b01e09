/*
 * Stores the properties of one settings row and tells QML about them. Each setter hands its member
 * and its signal to assign(), which leaves both alone when the value is the same. The setters are
 * independent: none checks its value or adjusts another property, so whoever fills a row must keep
 * its types and values matching.
 */
#include "SettingsMenu.h"

#include "StoreChanged.h"

namespace {

// Stores and signals only a change.
template <typename T, typename Signal>
void assign(SettingsMenu* row, T& field, const T& value, Signal signal)
{
    Runel::storeChanged(row, field, value, signal);
}

} // namespace

SettingsMenu::SettingsMenu(QObject* parent)
    : QObject(parent)
{
}

void SettingsMenu::setMenuName(const QString& name)
{
    assign(this, m_menuName, name, &SettingsMenu::menuNameChanged);
}

void SettingsMenu::setMenuType(SettingEntryTypes type)
{
    assign(this, m_menuType, type, &SettingsMenu::menuTypeChanged);
}

void SettingsMenu::setToggleSwitchValue(bool value)
{
    assign(this, m_toggleSwitchValue, value, &SettingsMenu::toggleSwitchValueChanged);
}

void SettingsMenu::setToggleSwitchType(ToggleSwitchTypes type)
{
    assign(this, m_toggleSwitchType, type, &SettingsMenu::toggleSwitchTypeChanged);
}

void SettingsMenu::setStringValue(const QString& value)
{
    assign(this, m_stringValue, value, &SettingsMenu::stringValueChanged);
}

void SettingsMenu::setLinkedSettingsState(int state)
{
    assign(this, m_linkedSettingsState, state, &SettingsMenu::linkedSettingsStateChanged);
}

void SettingsMenu::setActionType(ActionEntryTypes type)
{
    assign(this, m_actionType, type, &SettingsMenu::actionTypeChanged);
}

void SettingsMenu::setActionValue(const QString& value)
{
    assign(this, m_actionValue, value, &SettingsMenu::actionValueChanged);
}

// The signal is spelled differently from the property; the NOTIFY entry in the header uses the
// same spelling, so all three places have to change together.
void SettingsMenu::setMenuChoosable(bool choosable)
{
    assign(this, m_menuChoosable, choosable, &SettingsMenu::menuChooseableChanged);
}

void SettingsMenu::setUserRightsObtained(bool obtained)
{
    assign(this, m_userRightsObtained, obtained, &SettingsMenu::userRightsObtainedChanged);
}
