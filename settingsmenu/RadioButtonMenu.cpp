/*
 * Keeps the selected index and lets QML read the items through two static callbacks, which find
 * their menu again through the list's data pointer.
 */
#include "RadioButtonMenu.h"
#include "StoreChanged.h"

RadioButtonMenu::RadioButtonMenu(QObject* parent)
    : QObject(parent)
{
}

// The index is not checked against the number of items.
void RadioButtonMenu::setSelectedIndex(int index)
{
    Runel::storeChanged(this, m_selectedIndex, index, &RadioButtonMenu::selectedIndexChanged);
}

QQmlListProperty<RadioButtonMenuItem> RadioButtonMenu::qlpMenuItems()
{
    return QQmlListProperty<RadioButtonMenuItem>(this, this, &RadioButtonMenu::cb_menuItemsCount,
                                                 &RadioButtonMenu::cb_menuItemsAt);
}

int RadioButtonMenu::cb_menuItemsCount(QQmlListProperty<RadioButtonMenuItem>* list)
{
    return static_cast<RadioButtonMenu*>(list->data)->m_menuItems.count();
}

RadioButtonMenuItem* RadioButtonMenu::cb_menuItemsAt(QQmlListProperty<RadioButtonMenuItem>* list, int index)
{
    const auto& items = static_cast<RadioButtonMenu*>(list->data)->m_menuItems;
    // QList::at() must not be called out of range, so a bad index gives null.
    return index >= 0 && index < items.count() ? items.at(index) : nullptr;
}
