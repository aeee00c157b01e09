/*
 * Turns the brightness level and the enable and dimmed flags into one number and writes it to the
 * backlight's sysfs file. The setters store their value and, if it changed, call
 * updateBrightness(), which works out the number from all three. A level set while the light is
 * off is therefore kept and takes effect when it is enabled again.
 */
#include "DisplayController.h"

#include "RootPath.h"
#include "SystemIoLog.h"
#include "StoreChanged.h"

#include <QFile>
#include <QTextStream>

namespace {

// One entry per level, MaxBrightness in all; the index is clamped to that count.
const int LevelToDevice[] = { 110, 160, 175, 190, 205, 219, 220, 221, 222, 255 };

} // namespace

DisplayController::DisplayController(QObject* parent)
    : QObject(parent)
{
    Runel::ensureExistingDirectory(brightnessFilePath());
    updateBrightness();
}

DisplayController::~DisplayController() = default;

QString DisplayController::brightnessFilePath()
{
    return Runel::rootedPath(QStringLiteral("/sys/class/backlight/backlight/brightness"));
}

int DisplayController::brightnessUserToSystemValue(int index)
{
    return LevelToDevice[qBound(0, index, MaxBrightness - 1)];
}

void DisplayController::applyBrightnessSystemValue(int value)
{
    QFile file(brightnessFilePath());
    // Written whole: a shorter value must not leave digits of the one before.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        qCCritical(lcSystemIo) << "DisplayController::applyBrightnessSystemValue(" << value << ") cannot open file "
                               << file.fileName();
        return;
    }
    QTextStream stream(&file);
    stream << value;
    // The text must leave the stream's buffer while the file is still open.
    stream.flush();
    file.close();
}

void DisplayController::setBrightness(int brightness)
{
    // int() makes temporaries, because qBound takes references and before C++17 the constants
    // would need a definition of their own.
    brightness = qBound(int(MinBrightness), brightness, int(MaxBrightness));
    if (!Runel::storeChanged(this, m_brightness, brightness, &DisplayController::brightnessChanged))
        return;
    updateBrightness();
}

void DisplayController::setBrightnessEnable(bool enable)
{
    if (!Runel::storeChanged(this, m_brightnessEnable, enable, &DisplayController::brightnessEnableChanged))
        return;
    updateBrightness();
}

void DisplayController::setBrightnessDisable(bool disable)
{
    setBrightnessEnable(!disable);
}

void DisplayController::setDimmedBrightnessEnable(bool enable)
{
    if (!Runel::storeChanged(this, m_dimmedBrightnessEnable, enable, &DisplayController::dimmedBrightnessEnableChanged))
        return;
    updateBrightness();
}

void DisplayController::updateBrightness()
{
    // At level 10 the normal value is entry 9, 255; dimmed it is entry 5 less one, 218. Levels 1
    // and 2 pick the same entry either way, so the minus one is what keeps dimmed darker.
    int value = 0;
    if (m_brightnessEnable && !m_dimmedBrightnessEnable)
        value = brightnessUserToSystemValue(m_brightness - 1);
    else if (m_brightnessEnable)
        value = qMax(0, brightnessUserToSystemValue(m_brightness / 2) - 1);
    applyBrightnessSystemValue(value);
}
