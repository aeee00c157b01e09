#pragma once

#include "MainStatemachine.h"

#include <QObject>
#include <QTimer>

#include <functional>

class SettingsSerializer;

// Decides from user inactivity when the screen dims, when the grinder goes to standby and
// when an idle settings menu is left. It never changes the main mode itself: the main
// state machine follows its signals.
class StandbyController : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool preStandbyDimActive READ isPreStandbyDimActive NOTIFY preStandbyDimChanged)
    Q_PROPERTY(bool standbyActive READ isStandbyActive NOTIFY standbyChanged)

public:
    using MainstateGetter = std::function<MainStatemachine::ZyrMainstates()>;

    explicit StandbyController(QObject* parent = nullptr);
    ~StandbyController() override;

    // The current main mode comes through the getter; the times from the settings store.
    void create(SettingsSerializer* settingsSerializer, MainstateGetter currentMainstate);

    void setStandbyTimeout(int minutes);
    void setSettingsModeExitTimeout(int seconds);
    void setSuppressSettingsModeExitTimer(bool suppress);

    bool suppressSettingsModeExitTimer() const { return m_suppressSettingsModeExitTimer; }
    bool isStandbyActive() const { return m_standbyActive; }
    bool isPreStandbyDimActive() const { return m_preStandbyDimActive; }

    // Length of one minute and one second of the configured times; tests shorten them.
    void setTimeBase(int msPerMinute, int msPerSecond);

    // For tests: the armed intervals and whether each timer runs.
    const QTimer& standbyTimer() const { return m_standbyTimer; }
    const QTimer& dimTimer() const { return m_dimTimer; }
    const QTimer& settingsExitTimer() const { return m_settingsExitTimer; }

signals:
    void preStandbyDimChanged(bool bPreStandbyDimActive);
    void standbyChanged(bool bStandbyActive);
    void standbyActivated();
    void standbyDeactivated();
    void settingsModeExitTimeout();

public slots:
    void processTimeoutStandbyTrigger();
    void processTimeoutPreStandbyDimTrigger();
    void processUserInput();
    void wakeUp();
    void processStandbyTimeChanged();
    void processSettingsModeExitTimeChanged();
    void prelongStandbyTrigger();

private:
    MainStatemachine::ZyrMainstates currentMainstate() const;
    void applyIntervals();

    SettingsSerializer* m_settingsSerializer = nullptr;
    MainstateGetter m_currentMainstate;
    QTimer m_standbyTimer;
    QTimer m_dimTimer;
    QTimer m_settingsExitTimer;
    bool m_standbyActive = false;
    bool m_preStandbyDimActive = false;
    bool m_suppressSettingsModeExitTimer = false;
    int m_standbyMinutes = 5;
    int m_settingsExitSeconds = 30;
    int m_msPerMinute = 60000;
    int m_msPerSecond = 1000;
};
