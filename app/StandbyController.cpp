/*
 * Turns user inactivity into signals with three single-shot timers for dimming, standby and
 * leaving the settings. All paths that change a time, the suppress flag or the activity end in
 * prelongStandbyTrigger(), which looks at the current main mode and restarts or stops the timers.
 * A timeout sets its flag and emits once; wakeUp() is the counterpart that clears the flags.
 * create() has to run first, since it makes the connections and supplies the mode getter.
 */
#include "StandbyController.h"

#include "AppLog.h"
#include "SettingsSerializer.h"

StandbyController::StandbyController(QObject* parent)
    : QObject(parent)
{
}

StandbyController::~StandbyController()
{
    m_standbyTimer.stop();
    m_dimTimer.stop();
    m_settingsExitTimer.stop();
}

void StandbyController::create(SettingsSerializer* settingsSerializer, MainstateGetter currentMainstate)
{
    // The store and the getter are set before the first setter call, because each setter restarts
    // the timers and asks for the main mode.
    m_settingsSerializer = settingsSerializer;
    m_currentMainstate = std::move(currentMainstate);
    m_standbyTimer.setSingleShot(true);
    m_dimTimer.setSingleShot(true);
    m_settingsExitTimer.setSingleShot(true);

    // Start values; the settings replace them below.
    setStandbyTimeout(5);
    setSettingsModeExitTimeout(30);

    // Unique connections keep a second create() from running each handler twice per timeout.
    connect(&m_standbyTimer, &QTimer::timeout, this, &StandbyController::processTimeoutStandbyTrigger,
            Qt::UniqueConnection);
    connect(&m_dimTimer, &QTimer::timeout, this, &StandbyController::processTimeoutPreStandbyDimTrigger,
            Qt::UniqueConnection);
    connect(&m_settingsExitTimer, &QTimer::timeout, this, &StandbyController::settingsModeExitTimeout,
            Qt::UniqueConnection);

    prelongStandbyTrigger();
    // Without a settings store both calls return at once, and the start values of 5 minutes and 30
    // seconds stay in force.
    processStandbyTimeChanged();
    processSettingsModeExitTimeChanged();
}

void StandbyController::setTimeBase(int msPerMinute, int msPerSecond)
{
    // At least 1 ms per unit, so a zero or negative base cannot give a zero or negative factor.
    m_msPerMinute = qMax(1, msPerMinute);
    m_msPerSecond = qMax(1, msPerSecond);
    applyIntervals();
}

void StandbyController::applyIntervals()
{
    // With the default base, 5 minutes give 5 * 60000 = 300000 ms for standby and 300000 * 7 / 10
    // = 210000 ms for dimming. Multiplying before dividing keeps the integer result exact.
    m_standbyTimer.setInterval(m_standbyMinutes * m_msPerMinute);
    // Dimming at 70 % of the standby time.
    m_dimTimer.setInterval(m_standbyMinutes * m_msPerMinute * 7 / 10);
    m_settingsExitTimer.setInterval(m_settingsExitSeconds * m_msPerSecond);
}

void StandbyController::setStandbyTimeout(int minutes)
{
    m_standbyMinutes = minutes;
    applyIntervals();
    prelongStandbyTrigger();
}

void StandbyController::setSettingsModeExitTimeout(int seconds)
{
    m_settingsExitSeconds = seconds;
    applyIntervals();
    prelongStandbyTrigger();
}

void StandbyController::setSuppressSettingsModeExitTimer(bool suppress)
{
    if (suppress == m_suppressSettingsModeExitTimer)
        return;
    m_suppressSettingsModeExitTimer = suppress;
    prelongStandbyTrigger();
}

MainStatemachine::ZyrMainstates StandbyController::currentMainstate() const
{
    // Calling an empty std::function would throw, so a missing getter counts as an unknown mode.
    return m_currentMainstate ? m_currentMainstate() : MainStatemachine::ZYR_UNKNOWN;
}

void StandbyController::prelongStandbyTrigger()
{
    // Read once, so that both decisions below rest on the same mode.
    const MainStatemachine::ZyrMainstates mainstate = currentMainstate();
    if (mainstate == MainStatemachine::ZYR_SWUPDATE) {
        // Nothing dims or sleeps during a software update.
        m_standbyTimer.stop();
        m_dimTimer.stop();
        m_settingsExitTimer.stop();
    } else {
        m_standbyTimer.start();
        m_dimTimer.start();
    }

    // The exit timer runs in settings mode only. Calling this after a mode change therefore also
    // stops a timer left over from the settings.
    if (!m_suppressSettingsModeExitTimer && mainstate == MainStatemachine::ZYR_SETTINGS_MODE)
        m_settingsExitTimer.start();
    else
        m_settingsExitTimer.stop();
}

// Restarts the countdown but leaves the dim and standby flags as they are; only wakeUp() resets
// them.
void StandbyController::processUserInput()
{
    prelongStandbyTrigger();
}

void StandbyController::processTimeoutPreStandbyDimTrigger()
{
    if (m_preStandbyDimActive)
        return;
    qCInfo(lcApp) << "processTimeoutPreStandbyDimTrigger(): going into dimmed phase";
    // The flag changes before the signal goes out, so a slot or QML binding that reads the
    // property sees the new value.
    m_preStandbyDimActive = true;
    emit preStandbyDimChanged(true);
    m_dimTimer.stop();
}

void StandbyController::processTimeoutStandbyTrigger()
{
    if (m_standbyActive)
        return;
    qCInfo(lcApp) << "processTimeoutStandbyTrigger(): going into standby";
    m_standbyActive = true;
    emit standbyActivated();
    emit standbyChanged(true);
    m_standbyTimer.stop();
}

void StandbyController::wakeUp()
{
    // Both phases can be active at once, as dimming comes before standby; each one is ended and
    // reported on its own.
    if (m_preStandbyDimActive) {
        qCInfo(lcApp) << "wakeUp(): return from dimmed phase";
        m_preStandbyDimActive = false;
        emit preStandbyDimChanged(false);
    }
    if (m_standbyActive) {
        qCInfo(lcApp) << "wakeUp(): return from standby";
        m_standbyActive = false;
        emit standbyDeactivated();
        emit standbyChanged(false);
    }
    // Runs even if neither phase was active, so a plain wakeUp() also starts the inactivity time
    // afresh.
    prelongStandbyTrigger();
}

void StandbyController::processStandbyTimeChanged()
{
    if (!m_settingsSerializer)
        return;
    setStandbyTimeout(SettingsSerializer::stdbyTimeIndexToStdbyTimeMinutes(m_settingsSerializer->stdbyTimeIndex()));
}

void StandbyController::processSettingsModeExitTimeChanged()
{
    if (!m_settingsSerializer)
        return;
    setSettingsModeExitTimeout(
        SettingsSerializer::settingsModeExitTimeIndexToSeconds(m_settingsSerializer->settingsModeExitTimeIndex()));
}
