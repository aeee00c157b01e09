#pragma once

#include "RadioButtonMenuItem.h"

#include <QList>
#include <QObject>
#include <QQmlListProperty>

// A one-of-n list of choices with the selected index. The menu only lists the items;
// their owner keeps them alive for as long as the menu is used.
class RadioButtonMenu : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int selectedIndex READ selectedIndex WRITE setSelectedIndex NOTIFY selectedIndexChanged)
    Q_PROPERTY(QQmlListProperty<RadioButtonMenuItem> menuItems READ qlpMenuItems NOTIFY menuItemsChanged)

public:
    explicit RadioButtonMenu(QObject* parent = nullptr);

    int selectedIndex() const { return m_selectedIndex; }
    void setSelectedIndex(int index);

    // QML can read the list but not change it: only count and at.
    QQmlListProperty<RadioButtonMenuItem> qlpMenuItems();

signals:
    void selectedIndexChanged();
    void menuItemsChanged();

private:
    static int cb_menuItemsCount(QQmlListProperty<RadioButtonMenuItem>* list);
    static RadioButtonMenuItem* cb_menuItemsAt(QQmlListProperty<RadioButtonMenuItem>* list, int index);

    QList<RadioButtonMenuItem*> m_menuItems;
    int m_selectedIndex = 0;
};
