#include "RadioButtonMenuItem.h"

#include <utility>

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
    if (m_key == key)
        return;
    m_key = key;
    emit keyChanged();
}

void RadioButtonMenuItem::setValue(const QString& value)
{
    if (m_value == value)
        return;
    m_value = value;
    emit valueChanged();
}

void RadioButtonMenuItem::setChoosable(bool choosable)
{
    if (m_isChoosable == choosable)
        return;
    m_isChoosable = choosable;
    emit isChoosableChanged();
}
