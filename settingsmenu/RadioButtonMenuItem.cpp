/*
 * Setters that store a choice's key, value and choosable flag and signal only real changes, so
 * that bound QML updates.
 */
#include "RadioButtonMenuItem.h"
#include "StoreChanged.h"

#include <utility>

// Without a parent, no QObject tree deletes this item.
RadioButtonMenuItem::RadioButtonMenuItem()
    : QObject(nullptr)
{
}

RadioButtonMenuItem::RadioButtonMenuItem(QString value, QObject* parent)
    : QObject(parent)
    , m_value(std::move(value))
{
}

void RadioButtonMenuItem::setKey(const QString& key)
{
    Runel::storeChanged(this, m_key, key, &RadioButtonMenuItem::keyChanged);
}

void RadioButtonMenuItem::setValue(const QString& value)
{
    Runel::storeChanged(this, m_value, value, &RadioButtonMenuItem::valueChanged);
}

void RadioButtonMenuItem::setChoosable(bool choosable)
{
    Runel::storeChanged(this, m_isChoosable, choosable, &RadioButtonMenuItem::isChoosableChanged);
}
