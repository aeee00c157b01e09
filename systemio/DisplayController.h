#pragma once

#include <QObject>

// The display's backlight: the user's level 1..10 mapped onto the device's 0..255, off in
// standby.
class DisplayController : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int brightness READ brightness WRITE setBrightness NOTIFY brightnessChanged)
    Q_PROPERTY(int minBrightness READ minBrightness CONSTANT)
    Q_PROPERTY(int maxBrightness READ maxBrightness CONSTANT)

public:
    static constexpr int MinBrightness = 1;
    static constexpr int MaxBrightness = 10;

    explicit DisplayController(QObject* parent = nullptr);
    ~DisplayController() override;

    int brightness() const { return m_brightness; }
    int minBrightness() const { return MinBrightness; }
    int maxBrightness() const { return MaxBrightness; }
    bool brightnessEnable() const { return m_brightnessEnable; }
    bool dimmedBrightnessEnable() const { return m_dimmedBrightnessEnable; }

    // Table entry at a zero-based index 0..9.
    static int brightnessUserToSystemValue(int index);
    static void applyBrightnessSystemValue(int value);
    static QString brightnessFilePath();

    void setBrightnessEnable(bool enable);
    // Nothing in the system dims; the values are kept for whoever will.
    void setDimmedBrightnessEnable(bool enable);
    void updateBrightness();

public slots:
    void setBrightness(int brightness);
    // For the standby signal.
    void setBrightnessDisable(bool disable);

signals:
    void brightnessChanged();
    void brightnessEnableChanged();
    void dimmedBrightnessEnableChanged();

private:
    int m_brightness = MaxBrightness;
    bool m_brightnessEnable = true;
    bool m_dimmedBrightnessEnable = false;
};
