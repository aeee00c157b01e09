/*
 * Keeps a brightness level from 1 to 10 and a separate on/off switch, both published as Qt
 * properties. The two are independent: switching off leaves the level untouched, and each setter
 * signals only a real change.
 */
#pragma once

#include "StandinTrace.h"

#include <QObject>

// Stand-in until the real backlight control lands: keeps the brightness and the switch.
class DisplayController : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int brightness READ brightness NOTIFY brightnessChanged)
    Q_PROPERTY(bool brightnessEnable READ brightnessEnable NOTIFY brightnessEnableChanged)

public:
    explicit DisplayController(QObject* parent = nullptr)
        : QObject(parent)
    {
    }
    ~DisplayController() override { Standins::record(QStringLiteral("~DisplayController")); }

    int brightness() const { return m_brightness; }
    bool brightnessEnable() const { return m_enabled; }

public slots:
    void setBrightness(int brightness)
    {
        // The clamp comes before the comparison, so 15 becomes 10 and emits nothing if the level
        // is already 10, while 0 becomes 1.
        brightness = qBound(1, brightness, 10);
        if (brightness == m_brightness)
            return;
        m_brightness = brightness;
        emit brightnessChanged();
    }
    void setBrightnessDisable(bool disable)
    {
        // The slot takes the inverse of the stored flag: disable = true is a no-op when m_enabled
        // is already false.
        if (m_enabled == !disable)
            return;
        m_enabled = !disable;
        emit brightnessEnableChanged();
    }

signals:
    void brightnessChanged();
    void brightnessEnableChanged();

private:
    int m_brightness = 10;
    bool m_enabled = true;
};
