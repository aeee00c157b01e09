#pragma once

#include <QObject>

// Stand-in until the real button driver lands: tests emit buttonStateChanged themselves.
class StartStopButtonDriver : public QObject
{
    Q_OBJECT

public:
    enum ButtonState { Invalid = 0, Released = 1, Pressed = 2 };
    Q_ENUM(ButtonState)

    explicit StartStopButtonDriver(QObject* parent = nullptr)
        : QObject(parent)
    {
    }

signals:
    void buttonStateChanged(StartStopButtonDriver::ButtonState state);
};
