#include "SwUpdateController.h"

#include "DeviceInfoCollector.h"
#include "EspDriver.h"
#include "EspProtocolStack.h"
#include "EspSwUpdateDriver.h"
#include "JsonHelper.h"
#include "McuDriver.h"
#include "PlatformRunner.h"
#include "SqliteInterface.h"
#include "SwUpdateLog.h"
#include "SwUpdateFirmwareFlash.h"
#include "SwUpdateStateFile.h"
#include "SwUpdateStateTable.h"
#include "StoreChanged.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

namespace {

// States of the start-up check: a restart in one of them repeats the check in the same
// process, so a new software that was cut off during its check is still checked as such.
bool isStartupCheckStep(SwUpdateController::SwUpdateStates state)
{
    return (state >= SwUpdateController::SWUPDATE_STARTUP_CHECK && state <= SwUpdateController::SWUPDATE_STARTUP_FAILED)
        || state == SwUpdateController::SWUPDATE_TIMEOUT;
}

} // namespace

SwUpdateController::SwUpdateController(QObject* parent)
    : QObject(parent)
{
    createStateMachine();
}

SwUpdateController::~SwUpdateController() = default;

QString SwUpdateController::stateFilePath()
{
    return SwUpdateStateRecord::path();
}

void SwUpdateController::create(const Peers& peers)
{
    m_peers = peers;

    m_flash.create(m_peers.espDriver, m_peers.mcuDriver);
    connect(&m_flash, &SwUpdateFirmwareFlash::progressChanged, this, &SwUpdateController::setProgressValue);
    connect(&m_flash, &SwUpdateFirmwareFlash::failureRaised, this, &SwUpdateController::raise);
    connect(&m_flash, &SwUpdateFirmwareFlash::espFlashed, this,
            [this] { triggerSwUpdateFileState(SWUPDATE_ESP_VALIDATE_VERSION); });
    connect(&m_flash, &SwUpdateFirmwareFlash::espFailed, this, [this](bool byTimeout) {
        if (byTimeout)
            m_errorReason = QStringLiteral("Timeout during ESP update");
        triggerSwUpdateFileState(SWUPDATE_ESP_UPDATE_FAILED);
    });
    connect(&m_flash, &SwUpdateFirmwareFlash::mcuFinished, this, [this](bool success) {
        if (success)
            m_peers.deviceInfo->resetMcuInfosCollected();
        triggerSwUpdateFileState(success ? SWUPDATE_MCU_VALIDATE_VERSION : SWUPDATE_MCU_UPDATE_FAILED);
    });
    connect(&m_flash, &SwUpdateFirmwareFlash::mcuTimedOut, this, [this] {
        qCWarning(lcSwUpdate) << "SwUpdateController::handleTimeout() timeout SWUPDATE_MCU_UPDATE_IN_PROGRESS";
        endStepByTimeout(QStringLiteral("Timeout: MCU update in progress"),
                         ZyrSqliteTypes::SqliteNotificationType_SW_UPDATE_MCU_UPDATE_TIMEOUT);
    });
    m_check.create({ m_peers.espDriver, m_peers.mcuDriver, m_peers.deviceInfo, m_peers.mcuIgnored });
    connect(&m_check, &SwUpdateStartupCheck::stepRequested, this,
            [this](int state) { triggerSwUpdateFileState(SwUpdateStates(state)); });
    connect(&m_check, &SwUpdateStartupCheck::stepTimedOut, this, &SwUpdateController::endStepByTimeout);
    connect(&m_check, &SwUpdateStartupCheck::failureRaised, this, &SwUpdateController::raise);
    connect(&m_check, &SwUpdateStartupCheck::versionConfirmed, this, &SwUpdateController::addEvent);
    connect(&m_rollback, &SwUpdateRollback::failureRaised, this, &SwUpdateController::raise);
    connect(&m_rollback, &SwUpdateRollback::rolledBack, this, [this] { triggerSwUpdateFileState(SWUPDATE_REBOOT); });
    connect(&m_rollback, &SwUpdateRollback::rebootFailed, this, [this] {
        // The system stays up: leave the update screen rather than wait for a reboot that
        // does not come.
        m_errorReason = QStringLiteral("Reboot failed");
        triggerSwUpdateFileState(SWUPDATE_IDLE);
    });
    connect(&m_record, &SwUpdateStateRecord::retryDue, this, [this] { readSwUpdateStateFile(m_startupReadPending); });
    connect(&m_record, &SwUpdateStateRecord::ownRecordWanted, this, &SwUpdateController::writeOwnRecord);
    connect(&m_record, &SwUpdateStateRecord::fileChanged, this, &SwUpdateController::swStateFileChanged);
    connect(&m_installation, &SwUpdateInstallation::stalled, this, [this](int failureState, const QString& reason) {
        if (!reason.isEmpty())
            m_errorReason = reason;
        triggerSwUpdateFileState(SwUpdateStates(failureState));
    });

    m_record.create(m_peers.notificationCenter);
    readSwUpdateStateFile(true);
}

// ---------------------------------------------------------------------------------------
// Names

QString SwUpdateController::swUpdateStateString(SwUpdateStates state)
{
    return SwUpdateStateFile::stateName(state);
}

QString SwUpdateController::swUpdateProcessString(SwUpdateProcesses process)
{
    return SwUpdateStateFile::processName(process);
}

SwUpdateController::SwUpdateStates SwUpdateController::convertStringToSwUpdateState(const QString& name)
{
    const int state = SwUpdateStateFile::stateFromName(name);
    if (state < 0 || state == SWUPDATE_INIT) {
        qCCritical(lcSwUpdate) << "unknown state detected" << name;
        return SWUPDATE_INIT;
    }
    return SwUpdateStates(state);
}

SwUpdateController::SwUpdateProcesses SwUpdateController::convertStringToSwUpdateProcess(const QString& name)
{
    const int process = SwUpdateStateFile::processFromName(name);
    return process < 0 ? SWU_PROCESS_NORMAL : SwUpdateProcesses(process);
}

// ---------------------------------------------------------------------------------------
// State file

bool SwUpdateController::writeSwUpdateStateFile(const QString& process, const QString& state,
                                                const QString& errorReason, bool progressRequired, int progressValue)
{
    return m_record.write(process, state, errorReason, progressRequired, progressValue);
}

void SwUpdateController::writeOwnRecord()
{
    writeSwUpdateStateFile(swUpdateProcessString(m_process), swUpdateStateString(swUpdateState()), m_errorReason,
                           m_progressRequired, m_progressValue);
}

void SwUpdateController::triggerSwUpdateFileState(SwUpdateStates state)
{
    writeSwUpdateStateFile(swUpdateProcessString(m_process), swUpdateStateString(state), m_errorReason,
                           m_progressRequired, m_progressValue);
    // Taken after the entry action has returned, unless another transition came first.
    m_stepPending = true;
    m_stepGeneration = m_transitions;
    const quint64 generation = m_transitions;
    QMetaObject::invokeMethod(
        this,
        [this, state, generation] {
            if (generation != m_transitions)
                return;
            m_stepPending = false;
            processSwUpdateState(state);
        },
        Qt::QueuedConnection);
}

bool SwUpdateController::isUploadAllowed() const
{
    return !isOwnStepPending() && !m_rollback.isRunning() && SwUpdateStateTable::acceptsUpload(swUpdateState());
}

bool SwUpdateController::isWebWriteAllowed(const QString& process, const QString& state) const
{
    const int target = SwUpdateStateFile::stateFromName(state);
    const bool uploadState = target >= SWUPDATE_UPLOAD_IN_PROGRESS && target <= SWUPDATE_UPLOAD_ABORTED;
    if (target == SWUPDATE_IDLE ? process != swUpdateProcessString(SWU_PROCESS_NORMAL)
                                : !uploadState || process != swUpdateProcessString(SWU_PROCESS_UPDATE))
        return false;
    // The same upload state again is the upload's progress.
    if (target == swUpdateState())
        return uploadState && !isOwnStepPending() && !m_rollback.isRunning();
    return isRequestAllowed(SwUpdateStates(target));
}

bool SwUpdateController::isRequestAllowed(SwUpdateStates target) const
{
    return !isOwnStepPending() && !m_rollback.isRunning()
        && SwUpdateStateTable::isRequestAllowed(swUpdateState(), target);
}

bool SwUpdateController::setSwUploadCompletedState()
{
    const SwUpdateStates from = swUpdateState();
    if (!isUploadAllowed()) {
        qCWarning(lcSwUpdate) << "setSwUploadCompletedState(): refused in" << from;
        return false;
    }
    setSwUpdateProcess(SWU_PROCESS_UPDATE);
    m_errorReason.clear();
    setProgressValue(0);
    writeSwUpdateStateFile(swUpdateProcessString(SWU_PROCESS_UPDATE), swUpdateStateString(SWUPDATE_UPLOAD_COMPLETED),
                           QString(), false, 0);
    if (from == SWUPDATE_UPLOAD_COMPLETED)
        m_installation.restartUploadWait();
    else
        processSwUpdateState(SWUPDATE_UPLOAD_COMPLETED);
    return true;
}

void SwUpdateController::setSwUploadFailedState(const QString& reason)
{
    const SwUpdateStates from = swUpdateState();
    // Only the installation that StartFirmwareUpdate began; an upload still running is not its own.
    if (from != SWUPDATE_UPLOAD_COMPLETED) {
        qCInfo(lcSwUpdate) << "setSwUploadFailedState(): no installation waiting in" << from;
        return;
    }
    m_errorReason = reason.left(SwUpdateStateFile::MaxReasonChars);
    writeSwUpdateStateFile(swUpdateProcessString(m_process), swUpdateStateString(SWUPDATE_UPLOAD_FAILED), m_errorReason,
                           false, 0);
    processSwUpdateState(SWUPDATE_UPLOAD_FAILED);
}

void SwUpdateController::readAtStartup()
{
    QJsonObject content;
    const SwUpdateStateRecord::StartupReading reading = m_record.readAtStartup(&content);
    if (reading == SwUpdateStateRecord::StartupReading::Later)
        return;
    m_startupReadPending = false;
    if (reading == SwUpdateStateRecord::StartupReading::Fresh) {
        setSwUpdateProcess(SWU_PROCESS_NORMAL);
        qCInfo(lcSwUpdate) << "Update:" << swUpdateProcessString(m_process)
                           << swUpdateStateString(SWUPDATE_STARTUP_CHECK);
        processSwUpdateState(SWUPDATE_STARTUP_CHECK);
        return;
    }
    if (reading == SwUpdateStateRecord::StartupReading::Corrupt) {
        // No check, straight to normal operation.
        setSwUpdateProcess(SWU_PROCESS_NORMAL);
        triggerSwUpdateFileState(SWUPDATE_IDLE);
        return;
    }
    const SwUpdateProcesses process
        = convertStringToSwUpdateProcess(content.value(QStringLiteral("Process")).toString());
    const SwUpdateStates state = convertStringToSwUpdateState(content.value(QStringLiteral("State")).toString());
    m_errorReason = content.value(QStringLiteral("ErrorReason")).toString();
    setProgressValue(content.value(QStringLiteral("ProgressValue")).toInt(0));
    if (state == SWUPDATE_STARTUP_FAILED && process == SWU_PROCESS_UPDATE) {
        // Cut off during the roll-back: finish it, the new software has already failed.
        setSwUpdateProcess(SWU_PROCESS_UPDATE);
        qCInfo(lcSwUpdate) << "Update:" << swUpdateProcessString(m_process) << swUpdateStateString(state);
        emit swUpdateStarted();
        processSwUpdateState(SWUPDATE_STARTUP_FAILED);
        return;
    }
    // After a reboot that an installation or a roll-back asked for, or one that cut off
    // its check, the check runs in that process; after any other start in NORMAL.
    setSwUpdateProcess(state == SWUPDATE_REBOOT || isStartupCheckStep(state) ? process : SWU_PROCESS_NORMAL);
    qCInfo(lcSwUpdate) << "Update:" << swUpdateProcessString(m_process) << swUpdateStateString(SWUPDATE_STARTUP_CHECK);
    processSwUpdateState(SWUPDATE_STARTUP_CHECK);
}

void SwUpdateController::readSwUpdateStateFile(bool startup)
{
    // A change noticed while the start-up reading waits for the lock is read as that reading:
    // a running read would return in INIT and leave the controller there.
    if (startup || m_startupReadPending) {
        m_startupReadPending = true;
        readAtStartup();
        return;
    }
    if (swUpdateState() == SWUPDATE_INIT)
        return;
    QJsonObject content;
    if (m_record.readRequest(&content))
        applyRequest(content);
}

// A change of the file by someone else: a progress report, or a request to move on.
void SwUpdateController::applyRequest(const QJsonObject& content)
{
    const QString processText = content.value(QStringLiteral("Process")).toString();
    const QString stateText = content.value(QStringLiteral("State")).toString();
    const int progress = content.value(QStringLiteral("ProgressValue")).toInt(0);
    const SwUpdateStates target = convertStringToSwUpdateState(stateText);
    const SwUpdateStates current = swUpdateState();
    const QString ownProcess = swUpdateProcessString(m_process);
    if (target == current && processText == ownProcess && !isOwnStepPending() && !m_rollback.isRunning()) {
        // The same step with news: an upload's or an installation's progress.
        m_record.noteProgress(progress);
        m_installation.reportProgress(progress);
        setProgressValue(progress);
        return;
    }
    if (target == current || !isRequestAllowed(target)) {
        qCWarning(lcSwUpdate) << "SwUpdateController::processSwUpdateState() Illegal state transition from" << current
                              << "to" << target << "requested as" << processText;
        writeOwnRecord();
        return;
    }
    qCInfo(lcSwUpdate) << "Update:" << processText << stateText;
    // An upload and an installation are an update, whatever the writer called them.
    if (target == SWUPDATE_IDLE)
        setSwUpdateProcess(SWU_PROCESS_NORMAL);
    else if (target <= SWUPDATE_REBOOT)
        setSwUpdateProcess(SWU_PROCESS_UPDATE);
    m_errorReason = content.value(QStringLiteral("ErrorReason")).toString();
    setProgressValue(progress);
    const QString takenProcess = swUpdateProcessString(m_process);
    m_record.note(takenProcess, stateText, progress);
    if (processText != takenProcess)
        writeSwUpdateStateFile(takenProcess, stateText, m_errorReason, m_progressRequired, progress);
    processSwUpdateState(target);
}

void SwUpdateController::swStateFileChanged()
{
    readSwUpdateStateFile(false);
}

// ---------------------------------------------------------------------------------------
// Transitions

bool SwUpdateController::processSwUpdateState(SwUpdateStates state)
{
    qCInfo(lcSwUpdate) << "processSwUpdateState()" << state;
    if (m_peers.wakeUp)
        m_peers.wakeUp();
    const SwUpdateStates from = swUpdateState();
    // Counted first: a step the entry action requests belongs to the new state.
    ++m_transitions;
    if (m_stateMachine.stateTransition(state)) {
        emit swUpdateStateChanged();
        return true;
    }
    qCWarning(lcSwUpdate) << "SwUpdateController::processSwUpdateState() Illegal state transition from" << from << "to"
                          << state;
    --m_transitions;
    // Nothing changes; the file shows what the controller is in.
    writeOwnRecord();
    return false;
}

void SwUpdateController::createStateMachine()
{
    SwUpdateStateTable::allowTransitions(m_stateMachine);

    auto add = [this](SwUpdateStates state, std::function<void()> action) {
        m_stateMachine.addStateDescription(state, [this, action] {
            setUpdateCompScreen(false);
            m_installation.enter(swUpdateState(), m_progressValue);
            action();
        });
    };
    add(SWUPDATE_IDLE, [this] { activateIdleState(); });
    add(SWUPDATE_UPLOAD_IN_PROGRESS, [this] {
        setSwUpdateInfo(QStringLiteral("Upload in progress"));
        setProgressRequired(true);
        emit swUpdateStarted();
    });
    add(SWUPDATE_UPLOAD_COMPLETED, [this] {
        setSwUpdateInfo(QStringLiteral("Upload completed.\nWaiting for update."));
        setProgressRequired(false);
        emit swUpdateStarted();
    });
    add(SWUPDATE_UPLOAD_FAILED, [this] { activateUploadFailedState(); });
    add(SWUPDATE_UPLOAD_ABORTED, [this] {
        activateFailureToIdle(QStringLiteral("Package Upload aborted"),
                              ZyrSqliteTypes::SqliteNotificationType_SW_UPDATE_UPLOAD_ABORTED);
    });
    add(SWUPDATE_EVALUATE_PACKAGE, [this] {
        setSwUpdateInfo(QStringLiteral("Checking update package"));
        setProgressRequired(false);
    });
    add(SWUPDATE_PACKAGE_FAILED, [this] {
        activateFailureToIdle(QStringLiteral("Update package corrupt"),
                              ZyrSqliteTypes::SqliteNotificationType_SW_UPDATE_PACKAGE_FAILED);
    });
    add(SWUPDATE_PACKAGE_NO_UPGRADE, [this] {
        activateFailureToIdle(QStringLiteral("Update package is no upgrade"),
                              ZyrSqliteTypes::SqliteNotificationType_SW_UPDATE_PACKAGE_NO_UPGRADE);
    });
    add(SWUPDATE_UNPACK_ROOTFS, [this] { activateUnpackState(QStringLiteral("Unpack image #1 of 2"), 25); });
    add(SWUPDATE_UNPACK_ROOTFS_FAILED, [this] {
        activateFailureToIdle(QStringLiteral("Unpacking image #1 failed"),
                              ZyrSqliteTypes::SqliteNotificationType_SW_UPDATE_UNPACK_ROOTFS_FAILED);
    });
    add(SWUPDATE_UNPACK_APPLICATION, [this] { activateUnpackState(QStringLiteral("Unpack image #2 of 2"), 6); });
    add(SWUPDATE_UNPACK_APPLICATION_FAILED, [this] {
        activateFailureToIdle(QStringLiteral("Unpacking image #2 failed"),
                              ZyrSqliteTypes::SqliteNotificationType_SW_UPDATE_UNPACK_APPLICATION_FAILED);
    });
    add(SWUPDATE_REBOOT, [this] { activateRebootState(); });
    add(SWUPDATE_STARTUP_CHECK, [this] { activateStartupCheckState(); });
    add(SWUPDATE_CHECK_ROOTFS, [this] { activateCheckRootFsState(); });
    add(SWUPDATE_ROOTFS_FAILED, [this] { activateRootfsFailedState(); });
    add(SWUPDATE_ESP_CHECK_INTERFACE, [this] { activateEspCheckInterfaceState(); });
    add(SWUPDATE_ESP_INTERFACE_FAILED, [this] {
        setProgressRequired(false);
        m_errorReason = QStringLiteral("Internal interface failed");
        raise(ZyrSqliteTypes::SqliteNotificationType_ESP_INTERFACE_FAILED);
        triggerSwUpdateFileState(SWUPDATE_MCU_CHECK_INTERFACE);
    });
    add(SWUPDATE_ESP_CHECK_VERSION, [this] { activateEspCheckVersionState(); });
    add(SWUPDATE_ESP_UPDATE_IN_PROGRESS, [this] { activateEspUpdateInProgressState(); });
    add(SWUPDATE_ESP_UPDATE_FAILED, [this] {
        setProgressRequired(false);
        m_errorReason = QStringLiteral("Driver board update failed");
        triggerSwUpdateFileState(SWUPDATE_STARTUP_FAILED);
    });
    add(SWUPDATE_ESP_VALIDATE_VERSION, [this] { activateEspValidateVersionState(); });
    add(SWUPDATE_MCU_CHECK_INTERFACE, [this] { activateMcuCheckInterfaceState(); });
    add(SWUPDATE_MCU_INTERFACE_FAILED, [this] {
        setProgressRequired(false);
        m_errorReason = QStringLiteral("MCU interface failed");
        raise(ZyrSqliteTypes::SqliteNotificationType_MCU_INTERFACE_FAILED);
        triggerSwUpdateFileState(SWUPDATE_STARTUP_FAILED);
    });
    add(SWUPDATE_MCU_CHECK_VERSION, [this] { activateMcuCheckVersionState(); });
    add(SWUPDATE_MCU_UPDATE_IN_PROGRESS, [this] { activateMcuUpdateInProgressState(); });
    add(SWUPDATE_MCU_UPDATE_FAILED, [this] {
        setProgressRequired(false);
        m_errorReason = QStringLiteral("MCU update failed");
        raise(ZyrSqliteTypes::SqliteNotificationType_SW_UPDATE_MCU_UPDATE_FAILED);
        triggerSwUpdateFileState(SWUPDATE_STARTUP_FAILED);
    });
    add(SWUPDATE_MCU_VALIDATE_VERSION, [this] { activateMcuValidateVersionState(); });
    add(SWUPDATE_STARTUP_COMPLETED, [this] { activateStartupCompletedState(); });
    add(SWUPDATE_STARTUP_FAILED, [this] { activateStartUpFailedState(); });
    add(SWUPDATE_UPDATE_COMPLETED, [this] { activateUpdateCompletedState(); });
    add(SWUPDATE_UPDATE_FAILED, [this] { activateUpdateFailedState(); });
    add(SWUPDATE_TIMEOUT, [this] { activateTimeoutState(); });
}

// ---------------------------------------------------------------------------------------
// Entry actions

void SwUpdateController::activateIdleState()
{
    qCInfo(lcSwUpdate) << "SwUpdateController::activateIdleState()";
    stopEverything();
    setSwUpdateInfo(QString());
    setProgressRequired(false);
    m_errorReason.clear();
    setSwUpdateProcess(SWU_PROCESS_NORMAL);
    emit swUpdateStopped();
}

void SwUpdateController::stopEverything()
{
    m_check.stop();
    m_rollback.stop();
    m_installation.stop();
    m_flash.stop();
}

void SwUpdateController::activateUploadFailedState()
{
    // Nothing was installed: the grinder goes on at once; the notification and the
    // reason in the file tell what went wrong.
    const QString detail = m_errorReason;
    qCWarning(lcSwUpdate) << "activateUploadFailedState(): Package Upload failed" << detail;
    activateFailureToIdle(detail.isEmpty() ? QStringLiteral("Package Upload failed") : detail,
                          ZyrSqliteTypes::SqliteNotificationType_SW_UPDATE_UPLOAD_FAILED);
}

void SwUpdateController::activateFailureToIdle(const QString& reason, ZyrSqliteTypes::SqliteNotificationType type)
{
    setProgressRequired(false);
    m_errorReason = reason;
    raise(type);
    triggerSwUpdateFileState(SWUPDATE_IDLE);
    emit swUpdateStopped();
}

void SwUpdateController::activateUnpackState(const QString& info, int autoTimerSeconds)
{
    setSwUpdateInfo(info);
    setProgressRequired(true);
    setProgressValue(0);
    // Reset first, so the screen sees a change even when the same value was set before.
    setProgressBarAutoTimer(0);
    setProgressBarAutoTimer(autoTimerSeconds);
}

void SwUpdateController::activateRebootState()
{
    setSwUpdateInfo(QStringLiteral("Reboot system"));
    setProgressRequired(false);
    m_rollback.rebootLater();
}

void SwUpdateController::activateStartupCheckState()
{
    setSwUpdateInfo(isUpdateOrRollback() ? QStringLiteral("Continue update after reboot")
                                         : QStringLiteral("Grinder startup"));
    setProgressRequired(false);
    SwUpdateInstallation::clearPackages();
    emit swUpdateStarted();
    triggerSwUpdateFileState(SWUPDATE_ESP_CHECK_INTERFACE);
}

void SwUpdateController::activateCheckRootFsState()
{
    if (isUpdateOrRollback())
        setSwUpdateInfo(QStringLiteral("Check image #1"));
    setProgressRequired(false);
    triggerSwUpdateFileState(m_check.checkRootfs() ? SWUPDATE_STARTUP_COMPLETED : SWUPDATE_ROOTFS_FAILED);
}

void SwUpdateController::activateRootfsFailedState()
{
    setProgressRequired(false);
    m_errorReason = QStringLiteral("Update image #1 failed");
    if (isUpdateOrRollback()) {
        raise(ZyrSqliteTypes::SqliteNotificationType_STARTUP_ROOTFS_VERSION_FAILED);
        triggerSwUpdateFileState(SWUPDATE_STARTUP_FAILED);
    } else {
        triggerSwUpdateFileState(SWUPDATE_STARTUP_COMPLETED);
    }
}

void SwUpdateController::activateStartupCompletedState()
{
    switch (m_process) {
    case SWU_PROCESS_NORMAL:
        triggerSwUpdateFileState(SWUPDATE_IDLE);
        break;
    case SWU_PROCESS_UPDATE:
        triggerSwUpdateFileState(SWUPDATE_UPDATE_COMPLETED);
        break;
    case SWU_PROCESS_ROLLBACK:
        triggerSwUpdateFileState(SWUPDATE_UPDATE_FAILED);
        break;
    }
}

void SwUpdateController::activateStartUpFailedState()
{
    switch (m_process) {
    case SWU_PROCESS_UPDATE:
        // The new software failed its check: restore the previous one and reboot into it.
        setSwUpdateProcess(SWU_PROCESS_ROLLBACK);
        raise(ZyrSqliteTypes::SqliteNotificationType_SW_UPDATE_STARTUP_FAILED);
        m_rollback.rollBack();
        break;
    case SWU_PROCESS_ROLLBACK:
        setSwUpdateInfo(QStringLiteral("Startup failed!\n%1").arg(m_errorReason));
        raise(ZyrSqliteTypes::SqliteNotificationType_ROLLBACK_STARTUP_FAILED);
        triggerSwUpdateFileState(SWUPDATE_IDLE);
        emit swUpdateStopped();
        break;
    case SWU_PROCESS_NORMAL:
        setSwUpdateInfo(QStringLiteral("Startup failed!\n%1").arg(m_errorReason));
        triggerSwUpdateFileState(SWUPDATE_IDLE);
        emit swUpdateStopped();
        break;
    }
}

void SwUpdateController::activateUpdateCompletedState()
{
    qCInfo(lcSwUpdate) << "activateUpdateCompletedState";
    raise(ZyrSqliteTypes::SqliteNotificationType_SW_UPDATE_COMPLETED);
    if (m_peers.deviceInfo)
        addEvent(ZyrSqliteTypes::SqliteEventType_SW_UPDATE_PACKAGE,
                 m_peers.deviceInfo->packageSwVersion() + QStringLiteral("/Build ")
                     + m_peers.deviceInfo->packageBuildNo());
    setSwUpdateProcess(SWU_PROCESS_NORMAL);
    setSwUpdateInfo(QStringLiteral("Software update successfully completed"));
    triggerSwUpdateFileState(SWUPDATE_IDLE);
    emit swUpdateStopped();
}

void SwUpdateController::activateUpdateFailedState()
{
    raise(ZyrSqliteTypes::SqliteNotificationType_SW_UPDATE_ROLLED_BACK);
    setSwUpdateProcess(SWU_PROCESS_NORMAL);
    triggerSwUpdateFileState(SWUPDATE_IDLE);
    emit swUpdateStopped();
}

void SwUpdateController::activateTimeoutState()
{
    setSwUpdateInfo(QStringLiteral("Timeout due to: ") + m_errorReason);
    triggerSwUpdateFileState(SWUPDATE_STARTUP_FAILED);
}

void SwUpdateController::userAcknowlegeCall()
{
    const SwUpdateStates state = swUpdateState();
    if (state == SWUPDATE_STARTUP_FAILED || state == SWUPDATE_UPDATE_COMPLETED || state == SWUPDATE_UPDATE_FAILED) {
        triggerSwUpdateFileState(SWUPDATE_IDLE);
        emit swUpdateStopped();
        return;
    }
    qCWarning(lcSwUpdate) << "SwUpdateController::userAcknowlegeCall() receive acknowledge in illegal state"
                          << swUpdateStateString(state);
}

// ---------------------------------------------------------------------------------------
// Link and version checks

void SwUpdateController::activateEspCheckInterfaceState()
{
    if (isUpdateOrRollback())
        setSwUpdateInfo(QStringLiteral("Check internal interface"));
    setProgressRequired(false);
    m_check.startPeriodicEspInterfaceCheck();
}

void SwUpdateController::activateEspCheckVersionState()
{
    if (isUpdateOrRollback())
        setSwUpdateInfo(QStringLiteral("Check ESP version"));
    setProgressRequired(false);
    m_check.startEspVersionCheck();
}

void SwUpdateController::activateEspValidateVersionState()
{
    setSwUpdateInfo(QStringLiteral("Validate ESP version"));
    setProgressRequired(false);
    m_check.startEspValidation();
}

void SwUpdateController::activateMcuCheckInterfaceState()
{
    if (isUpdateOrRollback())
        setSwUpdateInfo(QStringLiteral("Check MCU interface"));
    setProgressRequired(false);
    m_check.startPeriodicMcuInterfaceCheck();
}

void SwUpdateController::activateMcuCheckVersionState()
{
    if (isUpdateOrRollback())
        setSwUpdateInfo(QStringLiteral("Check MCU version"));
    setProgressRequired(false);
    m_check.startMcuVersionCheck();
}

void SwUpdateController::activateMcuValidateVersionState()
{
    setSwUpdateInfo(QStringLiteral("Validate MCU version"));
    setProgressRequired(false);
    m_check.startMcuValidation();
}

void SwUpdateController::endStepByTimeout(const QString& reason, ZyrSqliteTypes::SqliteNotificationType type)
{
    m_errorReason = reason;
    triggerSwUpdateFileState(SWUPDATE_TIMEOUT);
    raise(type);
}

// ---------------------------------------------------------------------------------------
// Driver-board firmware

void SwUpdateController::activateEspUpdateInProgressState()
{
    setSwUpdateInfo(QStringLiteral("Driver board update in progress"));
    setProgressValue(0);
    setProgressBarAutoTimer(0);
    setProgressRequired(true);
    emit swUpdateStarted();
    m_flash.startEsp(m_check.espUpdateFile());
}

// ---------------------------------------------------------------------------------------
// MCU firmware

void SwUpdateController::activateMcuUpdateInProgressState()
{
    setSwUpdateInfo(QStringLiteral("MCU update in progress"));
    setProgressBarAutoTimer(0);
    setProgressValue(0);
    setProgressRequired(true);
    emit swUpdateStarted();
    if (!m_flash.startMcu())
        triggerSwUpdateFileState(SWUPDATE_MCU_UPDATE_FAILED);
}

// ---------------------------------------------------------------------------------------
// Platform commands

// ---------------------------------------------------------------------------------------
// Properties and helpers

void SwUpdateController::raise(ZyrSqliteTypes::SqliteNotificationType type)
{
    if (m_peers.notificationCenter)
        m_peers.notificationCenter->raiseNotification(type);
}

void SwUpdateController::addEvent(ZyrSqliteTypes::SqliteEventTypes type, const QString& context)
{
    if (m_peers.sqliteInterface)
        m_peers.sqliteInterface->addEvent(int(type), context);
}

void SwUpdateController::setSwUpdateProcess(SwUpdateProcesses process)
{
    if (process == m_process)
        return;
    m_process = process;
    emit swuProcessChanged();
    switch (process) {
    case SWU_PROCESS_UPDATE:
        setSwUpdateHeadline(QStringLiteral("Software update:"));
        break;
    case SWU_PROCESS_ROLLBACK:
        setSwUpdateHeadline(QStringLiteral("Update roll-back:"));
        break;
    case SWU_PROCESS_NORMAL:
        setSwUpdateHeadline(QString());
        break;
    }
}

void SwUpdateController::setSwUpdateInfo(const QString& info)
{
    Runel::storeChanged(this, m_swUpdateInfo, info, &SwUpdateController::swUpdateInfoChanged);
}

void SwUpdateController::setSwUpdateHeadline(const QString& headline)
{
    Runel::storeChanged(this, m_swUpdateHeadline, headline, &SwUpdateController::swUpdateHeadlineChanged);
}

void SwUpdateController::setUpdateCompScreen(bool show)
{
    Runel::storeChanged(this, m_updateCompScreen, show, &SwUpdateController::updateCompScreenChanged);
}

void SwUpdateController::setProgressRequired(bool required)
{
    Runel::storeChanged(this, m_progressRequired, required, &SwUpdateController::swProgressRequiredChanged);
}

void SwUpdateController::setProgressValue(int value)
{
    Runel::storeChanged(this, m_progressValue, value, &SwUpdateController::swProgressValueChanged);
}

void SwUpdateController::setProgressBarAutoTimer(int seconds)
{
    Runel::storeChanged(this, m_progressBarAutoTimer, seconds, &SwUpdateController::swProgressBarAutoTimerChanged);
}
