#pragma once

#include <QObject>
#include <QString>

// One choice of a one-of-n list as QML shows it: a key (for instance a shortcut),
// the shown value and whether it may be chosen. Owned by its user.
class RadioButtonMenuItem : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString key READ key NOTIFY keyChanged)
    Q_PROPERTY(QString value READ value NOTIFY valueChanged)
    Q_PROPERTY(bool isChoosable READ isChoosable NOTIFY isChoosableChanged)

public:
    RadioButtonMenuItem();
    RadioButtonMenuItem(QString value, QObject* parent);

    QString key() const { return m_key; }
    QString value() const { return m_value; }
    bool isChoosable() const { return m_isChoosable; }

    void setKey(const QString& key);
    void setValue(const QString& value);
    void setChoosable(bool choosable);

signals:
    void keyChanged();
    void valueChanged();
    void isChoosableChanged();

private:
    QString m_key;
    QString m_value;
    bool m_isChoosable = true;
};
