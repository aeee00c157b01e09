#pragma once

#include "NotificationCenter.h"
#include "StateMachine.h"
#include "UpppMcu.h"
#include "ZyrSqliteTypes.h"

#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>

class QQmlEngine;

class AgsaControl;
class AgsaMotionScheduler;
class DddCouple;
class DeviceInfoCollector;
class DisplayController;
class EspDriver;
class GrindController;
class AgsaSchedulerPeer;
class GrindFramePeer;
class GrindRecipePeer;
class McuProtocolLogger;
class RecipeControl;
class SettingsAgsaPeer;
class SettingsDeviceInfoPeer;
class SettingsMenuAgsaPeer;
class SettingsPduMotorPeer;
class SettingsSerializer;
class SettingsStatemachine;
class SettingsWifiPeer;
class SqliteInterface;
class StandbyController;
class SwUpdateController;
class SystemState;

namespace SystemIo {
class AdcDmaDemuxer;
class CpuMp157Driver;
class DddDriver;
} // namespace SystemIo

// The central object of the HMI program: creates, owns and wires every component, holds
// the main mode and the last-state file, and carries the program-wide duties (minute
// counters, auto-logout, recover actions, factory reset, first-boot checks).
class MainStatemachine : public QObject
{
    Q_OBJECT
    Q_PROPERTY(ZyrMainstates zyrMainstate READ zyrMainstate WRITE activateZyrMainstate NOTIFY zyrMainstateChanged)
    Q_PROPERTY(bool systemSetupOpen READ isSystemSetupOpen WRITE setSystemSetupOpen NOTIFY systemSetupOpenChanged)

public:
    enum ZyrMainstates {
        ZYR_UNKNOWN = 0,
        ZYR_CLASSIC_MODE = 1,
        ZYR_TIME_MODE = 2,
        ZYR_LIBRARY_MODE = 3,
        ZYR_SETTINGS_MODE = 4,
        ZYR_ERROR = 5,
        ZYR_SWUPDATE = 6,
        ZYR_STANDBY = 7,
        ZYR_PURGE_MODE = 8,
        ZYR_LAST = 9,
    };
    Q_ENUM(ZyrMainstates)

    // Intervals of the frame's timers; tests shorten them.
    struct Intervals
    {
        int stateSaveMs = 5000;
        int systemOnMs = 60000;
        int standbyMinuteMs = 60000;
        int autoLogoutMs = 180000;
        int lateInitMs = 2000;
        int splashScriptTimeoutMs = 30000;
    };

    // A null engine publishes no context properties (tests without QML).
    explicit MainStatemachine(QQmlEngine* engine, QObject* parent = nullptr);
    ~MainStatemachine() override;

    // The allowed mode changes and the entry actions of the main mode machine.
    static void buildStateTable(Runel::StateMachine<ZyrMainstates>& machine);

    static QString rootPath();
    static bool ensureExistingDirectory(const QString& filePath);

    // The owned components; never null after construction.
    NotificationCenter* notificationCenter() const { return m_notificationCenter.get(); }
    SqliteInterface* sqliteInterface() const { return m_sqliteInterface.get(); }
    RecipeControl* recipeControl() const { return m_recipeControl.get(); }
    EspDriver* espDriver() const { return m_espDriver.get(); }
    DddCouple* dddCouple() const { return m_dddCouple.get(); }
    SystemIo::DddDriver* dddCoarseDriver() const { return m_dddCoarseDriver.get(); }
    SystemIo::DddDriver* dddFineDriver() const { return m_dddFineDriver.get(); }
    SystemIo::AdcDmaDemuxer* adcDmaDemuxer() const { return m_adcDmaDemuxer.get(); }
    DisplayController* displayController() const { return m_displayController.get(); }
    StandbyController* standbyController() const { return m_standbyController.get(); }
    DeviceInfoCollector* deviceInfoCollector() const { return m_deviceInfoCollector.get(); }
    SwUpdateController* swUpdateController() const { return m_swUpdateController.get(); }
    SettingsSerializer* settingsSerializer() const { return m_settingsSerializer.get(); }
    SettingsStatemachine* settingsStatemachine() const { return m_settingsStatemachine.get(); }
    AgsaControl* agsaControl() const { return m_agsaControl.get(); }
    GrindController* grindController() const { return m_grindController.get(); }
    AgsaMotionScheduler* agsaMotionScheduler() const { return m_agsaMotionScheduler.get(); }
    McuProtocolLogger* mcuProtocolLogger() const { return m_mcuProtocolLogger.get(); }
    SystemState* systemState() const { return m_systemState.get(); }
    SystemIo::CpuMp157Driver* cpuMp157Driver() const { return m_cpuMp157Driver.get(); }
    bool isMcuIgnored() const { return m_mcuIgnored; }

    // For main only.
    void setSerialPort(const QString& port);
    // Both links, the tunnel's upload watch and the grind's waits on the MCU's answers wait
    // out a stalled machine:
    // for tests on a loaded PC that are not about the links' supervision.
    void useLoadProofLinks();
    void setMcuDebugLevel(int level);
    void lateInit();

    ZyrMainstates zyrMainstate() const;
    bool activateZyrMainstate(ZyrMainstates target);
    Q_INVOKABLE void resetZyrMainstate();

    bool isSystemSetupOpen() const { return m_systemSetupOpen; }
    void setSystemSetupOpen(bool open);

    // False when the settings or the recipes could not be reset.
    Q_INVOKABLE bool doFactoryReset();
    QString hostName() const;

    void setIntervals(const Intervals& intervals);
    // Seconds since the epoch as the first-boot clock check sees them; tests replace it.
    void setClock(std::function<qint64()> secondsSinceEpoch);

    // For tests: the recover steps still queued and the frame's timers.
    QList<QPair<ZyrSqliteTypes::SqliteNotificationType, int>> recoverActionQueue() const
    {
        return m_recoverActionQueue;
    }
    const QTimer& stateSaveTimer() const { return m_stateSaveTimer; }
    const QTimer& systemOnTimer() const { return m_systemOnTimer; }
    const QTimer& standbyMinuteTimer() const { return m_standbyMinuteTimer; }
    const QTimer& autoLogoutTimer() const { return m_autoLogoutTimer; }

signals:
    void zyrMainstateChanged();
    void systemSetupOpenChanged();

public slots:
    void processSwUpdateStart();
    void processSwUpdateStop();
    void processStandbyChanged(bool bStandbyActive);
    void processSettingsModeExitTimeout();
    void processTimeRecipeIndexChanged();
    void processLibraryRecipeIndexChanged();
    void processLibraryGrammageIndexChanged();
    void processUserInput();
    void startOrStopAutoLogoutTimer();
    void processTimeoutAutoLogout();
    void processRecoverAction(ZyrSqliteTypes::SqliteNotificationType nNotificationId);
    void processNextRecoverActionStep();
    void processEspAliveChanged(bool bAlive);
    void processDddCalibrated();
    void processTestStepReceived(UpppMcu::tTestStep nTestStep);
    // The state-save timer's slot.
    void saveZyrMainState();

private:
    void createComponents();
    void createStateMachine();
    void publishContextProperties(QQmlEngine* engine);
    void prepareComponents();
    void prepareConnections();
    void configureTimers();
    void destroyComponents();

    int loadAndActivateFileState();
    void rememberIndex(int& cached, int index);
    bool writeLastStateFile(ZyrMainstates mode);
    void runFirstBootChecks();
    bool runRecoverStep(ZyrSqliteTypes::SqliteNotificationType type, int step);
    void connectStartStopButton();
    void disconnectStartStopButton();
    static QString lastStateFilePath();

    // Owned components. They are destroyed in the reverse order of these lines, after
    // everything declared below them: the notification centre last, so that no component
    // raises into a deleted centre, and the settings store after its peers' views.
    std::unique_ptr<NotificationCenter> m_notificationCenter;
    // The grind controller's views of the frame and the recipes.
    std::unique_ptr<GrindFramePeer> m_grindFramePeer;
    std::unique_ptr<GrindRecipePeer> m_grindRecipePeer;
    std::unique_ptr<AgsaSchedulerPeer> m_agsaSchedulerPeer;
    // The settings store's views of the peers whose settings it keeps.
    std::unique_ptr<SettingsPduMotorPeer> m_pduSettingsPeer;
    std::unique_ptr<SettingsAgsaPeer> m_agsaSettingsPeer;
    std::unique_ptr<SettingsDeviceInfoPeer> m_deviceInfoSettingsPeer;
    std::unique_ptr<SettingsWifiPeer> m_wifiSettingsPeer;
    std::unique_ptr<SettingsSerializer> m_settingsSerializer;
    std::unique_ptr<SqliteInterface> m_sqliteInterface;
    // The settings menu's view of the AGSA control and the disc-distance pair.
    std::unique_ptr<SettingsMenuAgsaPeer> m_agsaMenuPeer;
    std::unique_ptr<SettingsStatemachine> m_settingsStatemachine;
    std::unique_ptr<SwUpdateController> m_swUpdateController;
    std::unique_ptr<RecipeControl> m_recipeControl;
    std::unique_ptr<EspDriver> m_espDriver;
    std::unique_ptr<DddCouple> m_dddCouple;
    std::unique_ptr<DeviceInfoCollector> m_deviceInfoCollector;
    std::unique_ptr<StandbyController> m_standbyController;
    std::unique_ptr<DisplayController> m_displayController;
    std::unique_ptr<AgsaControl> m_agsaControl;
    std::unique_ptr<SystemIo::DddDriver> m_dddFineDriver;
    std::unique_ptr<SystemIo::DddDriver> m_dddCoarseDriver;
    std::unique_ptr<GrindController> m_grindController;
    std::unique_ptr<SystemState> m_systemState;
    std::unique_ptr<McuProtocolLogger> m_mcuProtocolLogger;
    std::unique_ptr<SystemIo::AdcDmaDemuxer> m_adcDmaDemuxer;
    std::unique_ptr<SystemIo::CpuMp157Driver> m_cpuMp157Driver;
    std::unique_ptr<AgsaMotionScheduler> m_agsaMotionScheduler;

    Runel::StateMachine<ZyrMainstates> m_stateMachine{ ZYR_UNKNOWN };
    QTimer m_stateSaveTimer;
    int m_timeRecipeIndex = 0;
    int m_libraryRecipeIndex = 0;
    int m_libraryGrammageIndex = 0;
    AcyclicNotification m_stateFileWriteFailed;

    bool m_systemSetupOpen = false;
    bool m_irregularStateFileReported = false;
    bool m_firstStop = true;
    bool m_ktestSwitchStarted = false;
    QTimer m_systemOnTimer;
    QTimer m_standbyMinuteTimer;
    QTimer m_autoLogoutTimer;
    QList<QPair<ZyrSqliteTypes::SqliteNotificationType, int>> m_recoverActionQueue;
    bool m_recoverStepRunning = false;
    bool m_mcuIgnored = false;

    Intervals m_intervals;
    std::function<qint64()> m_clock;
};
