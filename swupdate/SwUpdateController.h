#pragma once

#include "NotificationCenter.h"
#include "StateMachine.h"
#include "SwUpdateFirmwareFlash.h"
#include "SwUpdateInstallation.h"
#include "SwUpdateIntervals.h"
#include "SwUpdateRollback.h"
#include "SwUpdateStartupCheck.h"
#include "SwUpdateStateRecord.h"
#include "SwUpdateUploadWatch.h"

#include <QByteArray>
#include <QJsonObject>
#include <QMetaObject>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class DeviceInfoCollector;
class EspDriver;
class McuDriver;
class SqliteInterface;
class SwUpdateEntryActions;
class SwUpdateRequests;

// Runs software installations and the start-up check. The controller alone decides its
// state and process: its entry actions request their successor, which is recorded in the
// update state file and taken once the action has returned. What others write into the
// file (the upload server, the web API, the update script) is a request, taken only where
// an upload or an installation may go on from the current state; a refused one is
// overwritten with the controller's own record. A file that cannot be written or read
// costs the record, never the next step.
class SwUpdateController : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString swUpdateInfo READ swUpdateInfo NOTIFY swUpdateInfoChanged)
    Q_PROPERTY(QString swUpdateHeadline READ swUpdateHeadline NOTIFY swUpdateHeadlineChanged)
    Q_PROPERTY(bool showUpdateCompScreen READ isUpdateCompScreen NOTIFY updateCompScreenChanged)
    Q_PROPERTY(bool showProgressBar READ progressRequired NOTIFY swProgressRequiredChanged)
    Q_PROPERTY(int progressValue READ progressValue NOTIFY swProgressValueChanged)
    Q_PROPERTY(int progressBarAutoTimer READ progressBarAutoTimer NOTIFY swProgressBarAutoTimerChanged)
    Q_PROPERTY(SwUpdateStates swUpdateState READ swUpdateState NOTIFY swUpdateStateChanged)

public:
    enum SwUpdateStates {
        SWUPDATE_IDLE = 0,
        SWUPDATE_UPLOAD_IN_PROGRESS,
        SWUPDATE_UPLOAD_COMPLETED,
        SWUPDATE_UPLOAD_FAILED,
        SWUPDATE_UPLOAD_ABORTED,
        SWUPDATE_EVALUATE_PACKAGE,
        SWUPDATE_PACKAGE_FAILED,
        SWUPDATE_PACKAGE_NO_UPGRADE,
        SWUPDATE_UNPACK_ROOTFS,
        SWUPDATE_UNPACK_ROOTFS_FAILED,
        SWUPDATE_UNPACK_APPLICATION,
        SWUPDATE_UNPACK_APPLICATION_FAILED,
        SWUPDATE_REBOOT,
        SWUPDATE_STARTUP_CHECK,
        SWUPDATE_CHECK_ROOTFS,
        SWUPDATE_ROOTFS_FAILED,
        SWUPDATE_ESP_CHECK_INTERFACE,
        SWUPDATE_ESP_INTERFACE_FAILED,
        SWUPDATE_ESP_CHECK_VERSION,
        SWUPDATE_ESP_UPDATE_IN_PROGRESS,
        SWUPDATE_ESP_UPDATE_FAILED,
        SWUPDATE_ESP_VALIDATE_VERSION,
        SWUPDATE_MCU_CHECK_INTERFACE,
        SWUPDATE_MCU_INTERFACE_FAILED,
        SWUPDATE_MCU_CHECK_VERSION,
        SWUPDATE_MCU_UPDATE_IN_PROGRESS,
        SWUPDATE_MCU_UPDATE_FAILED,
        SWUPDATE_MCU_VALIDATE_VERSION,
        SWUPDATE_STARTUP_COMPLETED,
        SWUPDATE_STARTUP_FAILED,
        SWUPDATE_UPDATE_COMPLETED,
        SWUPDATE_UPDATE_FAILED,
        SWUPDATE_TIMEOUT,
        SWUPDATE_INIT,
    };
    Q_ENUM(SwUpdateStates)

    enum SwUpdateProcesses { SWU_PROCESS_NORMAL = 0, SWU_PROCESS_UPDATE = 1, SWU_PROCESS_ROLLBACK = 2 };
    Q_ENUM(SwUpdateProcesses)

    using Intervals = SwUpdateIntervals;

    // What the entry actions and the request checks may do to the controller: show
    // information and progress, raise a notification, record and ask for a step. The parts
    // that do a state's work are handed to them on their own.
    class Steps
    {
    public:
        virtual SwUpdateStates state() const = 0;
        virtual SwUpdateProcesses process() const = 0;
        virtual void setProcess(SwUpdateProcesses process) = 0;
        virtual QString errorReason() const = 0;
        virtual void setErrorReason(const QString& reason) = 0;

        virtual void setInfo(const QString& info) = 0;
        virtual void setUpdateCompScreen(bool show) = 0;
        virtual void setProgressRequired(bool required) = 0;
        virtual int progressValue() const = 0;
        virtual void setProgressValue(int value) = 0;
        virtual void setProgressBarAutoTimer(int seconds) = 0;
        virtual void raise(ZyrSqliteTypes::SqliteNotificationType type) = 0;
        virtual void addEvent(ZyrSqliteTypes::SqliteEventTypes type, const QString& context) = 0;
        virtual const DeviceInfoCollector* deviceInfo() const = 0;
        virtual void announceStarted() = 0;
        virtual void announceStopped() = 0;

        // Recorded now, taken once the running entry action has returned.
        virtual void requestStep(SwUpdateStates state) = 0;
        // Taken at once: a request from outside that the controller accepted.
        virtual bool takeStep(SwUpdateStates state) = 0;
        virtual bool isOwnStepPending() const = 0;
        virtual bool record(SwUpdateProcesses process, SwUpdateStates state, const QString& reason,
                            bool progressRequired, int progress)
            = 0;
        // The step once the record written last has landed or failed (false): a software
        // switch that the next start would not know of is not made.
        virtual void whenRecorded(std::function<void(bool recorded)> step) = 0;
        virtual void stopEverything() = 0;
        virtual void rebootWhenRecorded() = 0;

    protected:
        ~Steps() = default;
    };

    // The peers the controller reads and drives; wakeUp ends standby at every transition.
    struct Peers
    {
        EspDriver* espDriver = nullptr;
        McuDriver* mcuDriver = nullptr;
        DeviceInfoCollector* deviceInfo = nullptr;
        NotificationCenter* notificationCenter = nullptr;
        SqliteInterface* sqliteInterface = nullptr;
        std::function<void()> wakeUp;
        bool mcuIgnored = false;
    };

    explicit SwUpdateController(QObject* parent = nullptr);
    ~SwUpdateController() override;

    void setIntervals(const Intervals& intervals) { m_intervals = intervals; }
    const Intervals& intervals() const { return m_intervals; }

    // Starts watching the state file and reads it in start-up mode.
    void create(const Peers& peers);

    bool isIdle() const { return swUpdateState() == SWUPDATE_IDLE; }
    SwUpdateStates swUpdateState() const { return m_stateMachine.currentState(); }
    SwUpdateProcesses swUpdateProcess() const { return m_process; }
    QString errorReason() const { return m_errorReason; }

    QString swUpdateInfo() const { return m_swUpdateInfo; }
    QString swUpdateHeadline() const { return m_swUpdateHeadline; }
    bool isUpdateCompScreen() const { return m_updateCompScreen; }
    bool progressRequired() const { return m_progressRequired; }
    int progressValue() const { return m_progressValue; }
    int progressBarAutoTimer() const { return m_progressBarAutoTimer; }

    // The web API's start of an installation: false (and nothing changes) unless an upload
    // may end here (SwUpdateStateTable::acceptsUpload).
    bool setSwUploadCompletedState();
    // An installation that fails before the update script takes over ends as a failed
    // upload, with the reason in the state file.
    void setSwUploadFailedState(const QString& reason);
    // Whether an upload (web or WebSocket) or StartFirmwareUpdate may begin now: exactly
    // when UPLOAD_COMPLETED would be taken.
    bool isUploadAllowed() const;
    // Whether a web client may write this process and state now; the web client of an
    // upload reports only its upload and dismisses only a finished one.
    bool isWebWriteAllowed(const QString& process, const QString& state) const;
    // Whether a write of the state file still waits for its lock: what it records is not
    // in the file yet.
    bool isStateFileWritePending() const { return m_record.isWritePending(); }
    // The state file's content as the controller last read or wrote it.
    const QJsonObject& stateFileSeen() const { return m_record.seen(); }
    // Whether the last write of the state file that was done failed: what it records is lost.
    bool isStateFileWriteFailed() const { return m_record.isWriteFailed(); }
    bool processSwUpdateState(SwUpdateStates state);
    void triggerSwUpdateFileState(SwUpdateStates state);
    bool writeSwUpdateStateFile(const QString& process, const QString& state, const QString& errorReason,
                                bool progressRequired, int progressValue);
    void readSwUpdateStateFile(bool startup);

    static QString swUpdateStateString(SwUpdateStates state);
    static QString swUpdateProcessString(SwUpdateProcesses process);
    static SwUpdateStates convertStringToSwUpdateState(const QString& name);
    static SwUpdateProcesses convertStringToSwUpdateProcess(const QString& name);
    static QString stateFilePath();

    QString espUpdateSwVersionString() const { return m_check.espUpdateSwVersionString(); }
    QString mcuUpdateSwVersionString() const { return m_check.mcuUpdateSwVersionString(); }
    QString espUpdateFile() const { return m_check.espUpdateFile(); }
    bool checkRootfs() const { return m_check.checkRootfs(); }

    Q_INVOKABLE void userAcknowlegeCall();

signals:
    void swUpdateInfoChanged();
    void swUpdateHeadlineChanged();
    void updateCompScreenChanged();
    void swProgressRequiredChanged();
    void swProgressValueChanged();
    void swProgressBarAutoTimerChanged();
    void swUpdateStateChanged();
    void swuProcessChanged();
    void swUpdateStarted();
    void swUpdateStopped();

private slots:
    void swStateFileChanged();

private:
    // Tests put the controller into any state without the road there.
    friend class SwUpdateControllerProbe;
    class StepsAdapter;

    void createStateMachine();
    void setSwUpdateInfo(const QString& info);
    void setSwUpdateHeadline(const QString& headline);
    void setUpdateCompScreen(bool show);
    void setProgressRequired(bool required);
    void setProgressValue(int value);
    void setProgressBarAutoTimer(int seconds);
    void setSwUpdateProcess(SwUpdateProcesses process);
    void raise(ZyrSqliteTypes::SqliteNotificationType type);
    bool isOwnStepPending() const { return m_stepPending && m_stepGeneration == m_transitions; }
    void applyRequest(const QJsonObject& content);
    // Whether the controller takes the state another party wrote from where it stands:
    // a request it allows, or one it reaches over steps written too quickly to be read.
    bool takesRequest(SwUpdateStates target) const;
    SwUpdateStateWriter::Decision decideOver(const QJsonObject& found) const;
    void writeOwnRecord();
    // The upload's writer is gone: its end is taken as it left it, or it failed.
    void endAbandonedUpload(const QJsonObject& leftEnd);
    void readAtStartup();
    void followInstallation(SwUpdateStates inFile, SwUpdateStates end);
    // A step of an upload or of the script that lost its writer ends in its failure.
    void failInstallationStep(int failureState, const QString& reason);
    void takeInstallerEnd(int failureState);
    void takeUploadCompletedInCheck();
    // Every part's timers and programs; IDLE and the tests' probe start from nothing running.
    void stopEverything();
    void whenRecorded(std::function<void(bool recorded)> step);
    // The next start reads from the file in which process it runs: no reboot before the
    // record is in it, and none without it.
    void rebootWhenRecorded();
    // The system stays up: leave the update screen rather than wait for a reboot that
    // does not come.
    void stayUp();
    void addEvent(ZyrSqliteTypes::SqliteEventTypes type, const QString& context);

    void endStepByTimeout(const QString& reason, ZyrSqliteTypes::SqliteNotificationType type);

    Peers m_peers;
    Intervals m_intervals;
    Runel::StateMachine<SwUpdateStates> m_stateMachine{ SWUPDATE_INIT };
    SwUpdateProcesses m_process = SWU_PROCESS_NORMAL;
    QString m_errorReason;
    QString m_swUpdateInfo;
    QString m_swUpdateHeadline;
    bool m_progressRequired = false;
    int m_progressValue = 0;
    int m_progressBarAutoTimer = 0;
    bool m_updateCompScreen = false;
    bool m_startupReadPending = false;
    // An upload's end written while the start-up check ran, taken once it is over.
    bool m_uploadCompletedInCheck = false;
    // Accepted transitions; an own step requested before the last one is overtaken.
    quint64 m_transitions = 0;
    quint64 m_stepGeneration = 0;
    bool m_stepPending = false;
    // The pending step gave way to another party's state, which may yet be refused.
    bool m_stepGaveWay = false;
    SwUpdateStates m_pendingStep = SWUPDATE_INIT;

    SwUpdateInstallation m_installation{ m_intervals };
    SwUpdateUploadWatch m_uploadWatch{ m_intervals };
    SwUpdateStateRecord m_record{ m_intervals };

    SwUpdateStartupCheck m_check{ m_intervals };
    SwUpdateFirmwareFlash m_flash{ m_intervals };
    SwUpdateRollback m_rollback{ m_intervals };

    std::unique_ptr<StepsAdapter> m_steps;
    std::unique_ptr<SwUpdateEntryActions> m_entryActions;
    std::unique_ptr<SwUpdateRequests> m_requests;
};
