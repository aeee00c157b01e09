/*
 * Fills the settings screen with one page at a time and serves its rows to QML. A builder calls
 * beginPage, adds rows and then calls endPage, whose signal makes QML read the list again;
 * buildActionPage does all of this for a page of one action. beginPage also reads the role that
 * link and toggle rows are checked against, so those rows must be added after it. Rows are
 * children of this object and stay listed until the next clear.
 */
#include "SettingsMenuContentFactory.h"

#include "SettingsMenuRights.h"
#include "SettingsSerializer.h"
#include "SettingsStatemachine.h"
#include "StoreChanged.h"

SettingsMenuContentFactory::SettingsMenuContentFactory(QObject* parent)
    : QObject(parent)
{
}

// Deletes the listed rows at once. Rows still waiting for their deleteLater are children too, so
// the QObject base deletes them.
SettingsMenuContentFactory::~SettingsMenuContentFactory()
{
    qDeleteAll(m_menuList);
    m_menuList.clear();
}

// Must run before builders such as buildUpSystem, which use m_settings without a null check.
void SettingsMenuContentFactory::create(SettingsSerializer* settings, NotificationCenter* notificationCenter,
                                        WifiDriver* wifiDriver, SettingsMenuAgsaPeer* agsa)
{
    m_settings = settings;
    m_notificationCenter = notificationCenter;
    m_wifiDriver = wifiDriver;
    m_agsa = agsa;
}

QQmlListProperty<SettingsMenu> SettingsMenuContentFactory::qlpMenuList()
{
    // Hands over count and at callbacks only, so QML can read the list but not append to it or
    // clear it.
    return QQmlListProperty<SettingsMenu>(this, this, &SettingsMenuContentFactory::cb_menuListCount,
                                          &SettingsMenuContentFactory::cb_menuListAt);
}

int SettingsMenuContentFactory::cb_menuListCount(QQmlListProperty<SettingsMenu>* list)
{
    return static_cast<SettingsMenuContentFactory*>(list->data)->m_menuList.count();
}

SettingsMenu* SettingsMenuContentFactory::cb_menuListAt(QQmlListProperty<SettingsMenu>* list, int index)
{
    const QList<SettingsMenu*>& rows = static_cast<SettingsMenuContentFactory*>(list->data)->m_menuList;
    return index >= 0 && index < rows.count() ? rows.at(index) : nullptr;
}

void SettingsMenuContentFactory::setMenuTitle(QString strMenuTitle)
{
    Runel::storeChanged(this, m_menuTitle, strMenuTitle, &SettingsMenuContentFactory::menuTitleChanged);
}

void SettingsMenuContentFactory::setNavAvailable(bool available)
{
    Runel::storeChanged(this, m_navAvailable, available, &SettingsMenuContentFactory::navAvailableChanged);
}

void SettingsMenuContentFactory::setButtonPreviousVisible(bool visible)
{
    Runel::storeChanged(this, m_buttonPreviousVisible, visible,
                        &SettingsMenuContentFactory::buttonPreviousVisibleChanged);
}

void SettingsMenuContentFactory::setButtonOkVisible(bool visible)
{
    Runel::storeChanged(this, m_buttonOkVisible, visible, &SettingsMenuContentFactory::buttonOkVisibleChanged);
}

void SettingsMenuContentFactory::clearMenuList()
{
    for (SettingsMenu* row : qAsConst(m_menuList))
        row->deleteLater();
    m_menuList.clear();
}

bool SettingsMenuContentFactory::isActionPage() const
{
    // The size matters: a list with action rows among others, such as the AGSA motor test, is not
    // an action page.
    return m_menuList.size() == 1 && m_menuList.first()->menuType() == SettingsMenu::ENTRYTYPE_ACTION;
}

void SettingsMenuContentFactory::dropRows()
{
    if (m_menuList.isEmpty())
        return;
    clearMenuList();
    emit qlpMenuListChanged();
}

void SettingsMenuContentFactory::beginPage(const QString& title, Flag previous, Flag ok)
{
    setMenuTitle(title);
    // Keep leaves the button as the page before set it, so the result depends on the path taken to
    // this page.
    if (previous != Flag::Keep)
        setButtonPreviousVisible(previous == Flag::On);
    if (ok != Flag::Keep)
        setButtonOkVisible(ok == Flag::On);
    clearMenuList();
    m_role = m_settings ? m_settings->currentLoggedInUserRole() : ZyrGlobals::NoRole;
}

void SettingsMenuContentFactory::endPage()
{
    emit qlpMenuListChanged();
}

SettingsMenu* SettingsMenuContentFactory::addRow(const QString& name, SettingsMenu::SettingEntryTypes type)
{
    auto* row = new SettingsMenu(this);
    row->setMenuName(name);
    row->setMenuType(type);
    // Rows start unlinked; addLinkRow or the builder overwrites this for rows that open a page.
    row->setLinkedSettingsState(SettingsStatemachine::SETTING_INVALID);
    m_menuList.append(row);
    return row;
}

SettingsMenu* SettingsMenuContentFactory::addLinkRow(const QString& name, SettingsMenu::SettingEntryTypes type,
                                                     int linkedState, const QString& value)
{
    SettingsMenu* row = addRow(name, type);
    row->setStringValue(value);
    row->setLinkedSettingsState(linkedState);
    // The row is judged by the rights of the page it opens, not of the page it stands on.
    row->setUserRightsObtained(SettingsMenuRights::allows(SettingsMenuRights::pageRights(linkedState), m_role));
    return row;
}

SettingsMenu* SettingsMenuContentFactory::addToggleRow(const QString& name, SettingsMenu::ToggleSwitchTypes type,
                                                       bool value)
{
    SettingsMenu* row = addRow(name, SettingsMenu::ENTRYTYPE_TOGGLE_SWITCH);
    row->setToggleSwitchValue(value);
    row->setToggleSwitchType(type);
    // A switch opens no page, so its rights come from the switch type instead.
    row->setUserRightsObtained(SettingsMenuRights::allows(SettingsMenuRights::toggleRights(type), m_role));
    return row;
}

void SettingsMenuContentFactory::buildActionPage(const QString& title, Flag previous, Flag ok,
                                                 SettingsMenu::ActionEntryTypes action, const QString& value)
{
    beginPage(title, previous, ok);
    SettingsMenu* row = addRow(QString(), SettingsMenu::ENTRYTYPE_ACTION);
    row->setActionType(action);
    row->setActionValue(value);
    endPage();
}
