#include "SwUpdateController.h"

#include "DeviceInfoCollector.h"
#include "EspDriver.h"
#include "EspProtocolStack.h"
#include "EspSwUpdateDriver.h"
#include "InstallationClaim.h"
#include "JsonHelper.h"
#include "McuDriver.h"
#include "PlatformRunner.h"
#include "SqliteInterface.h"
#include "SwUpdateEntryActions.h"
#include "SwUpdateLog.h"
#include "SwUpdateRequests.h"
#include "SwUpdateStateFile.h"
#include "SwUpdateStateTable.h"
#include "StoreChanged.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <utility>

namespace {

// States of the start-up check: a restart in one of them repeats the check in the same
// process, so a new software that was cut off during its check is still checked as such.
bool isStartupCheckStep(SwUpdateController::SwUpdateStates state)
{
    return (state >= SwUpdateController::SWUPDATE_STARTUP_CHECK && state <= SwUpdateController::SWUPDATE_STARTUP_FAILED)
        || state == SwUpdateController::SWUPDATE_TIMEOUT;
}

} // namespace

class SwUpdateController::StepsAdapter final : public SwUpdateController::Steps
{
public:
    explicit StepsAdapter(SwUpdateController& controller)
        : m_c(controller)
    {
    }

    SwUpdateStates state() const override { return m_c.swUpdateState(); }
    SwUpdateProcesses process() const override { return m_c.m_process; }
    void setProcess(SwUpdateProcesses process) override { m_c.setSwUpdateProcess(process); }
    QString errorReason() const override { return m_c.m_errorReason; }
    void setErrorReason(const QString& reason) override { m_c.m_errorReason = reason; }

    void setInfo(const QString& info) override { m_c.setSwUpdateInfo(info); }
    void setUpdateCompScreen(bool show) override { m_c.setUpdateCompScreen(show); }
    void setProgressRequired(bool required) override { m_c.setProgressRequired(required); }
    int progressValue() const override { return m_c.m_progressValue; }
    void setProgressValue(int value) override { m_c.setProgressValue(value); }
    void setProgressBarAutoTimer(int seconds) override { m_c.setProgressBarAutoTimer(seconds); }
    void raise(ZyrSqliteTypes::SqliteNotificationType type) override { m_c.raise(type); }
    void addEvent(ZyrSqliteTypes::SqliteEventTypes type, const QString& context) override
    {
        m_c.addEvent(type, context);
    }
    const DeviceInfoCollector* deviceInfo() const override { return m_c.m_peers.deviceInfo; }
    void announceStarted() override { emit m_c.swUpdateStarted(); }
    void announceStopped() override { emit m_c.swUpdateStopped(); }

    void requestStep(SwUpdateStates state) override { m_c.triggerSwUpdateFileState(state); }
    bool takeStep(SwUpdateStates state) override { return m_c.processSwUpdateState(state); }
    bool isOwnStepPending() const override { return m_c.isOwnStepPending(); }
    bool record(SwUpdateProcesses process, SwUpdateStates state, const QString& reason, bool progressRequired,
                int progress) override
    {
        return m_c.writeSwUpdateStateFile(swUpdateProcessString(process), swUpdateStateString(state), reason,
                                          progressRequired, progress);
    }
    void whenRecorded(std::function<void(bool)> step) override { m_c.whenRecorded(std::move(step)); }
    void stopEverything() override { m_c.stopEverything(); }
    void rebootWhenRecorded() override { m_c.rebootWhenRecorded(); }

private:
    SwUpdateController& m_c;
};

SwUpdateController::SwUpdateController(QObject* parent)
    : QObject(parent)
    , m_steps(std::make_unique<StepsAdapter>(*this))
    , m_entryActions(std::make_unique<SwUpdateEntryActions>(
          *m_steps, SwUpdateEntryActions::Parts{ m_installation, m_check, m_flash, m_rollback }))
    , m_requests(std::make_unique<SwUpdateRequests>(*m_steps, m_installation, m_record, m_rollback))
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
    connect(&m_rollback, &SwUpdateRollback::rebootFailed, this, &SwUpdateController::stayUp);
    // The reboot an installation asked for is its end; taken only once the reboot runs, so
    // that a program ended in the reboot delay still owes it at its next start.
    connect(&m_rollback, &SwUpdateRollback::rebooting, this, [] { InstallationClaim::takeEnd(true); });
    connect(&m_record, &SwUpdateStateRecord::retryDue, this, [this] { readSwUpdateStateFile(m_startupReadPending); });
    connect(&m_record, &SwUpdateStateRecord::ownRecordWanted, this, &SwUpdateController::writeOwnRecord);
    connect(&m_record, &SwUpdateStateRecord::fileChanged, this, &SwUpdateController::swStateFileChanged);
    connect(&m_installation, &SwUpdateInstallation::stalled, this, &SwUpdateController::failInstallationStep);
    connect(&m_installation, &SwUpdateInstallation::installerEnded, this, &SwUpdateController::takeInstallerEnd);
    connect(&m_uploadWatch, &SwUpdateUploadWatch::abandoned, this, &SwUpdateController::endAbandonedUpload);
    // A step dropped for another party's state is not taken: that state is read instead, and
    // the step asked for again if that state is refused.
    connect(&m_record, &SwUpdateStateRecord::ownWriteMooted, this, [this] {
        m_stepGaveWay = m_stepPending;
        m_stepPending = false;
    });
    m_record.setDecide([this](const QJsonObject& found) { return decideOver(found); });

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

// What the controller last asked the file to say: a step it requested and has not taken
// yet is newer than the state it is in.
void SwUpdateController::writeOwnRecord()
{
    const SwUpdateStates state = isOwnStepPending() ? m_pendingStep : swUpdateState();
    writeSwUpdateStateFile(swUpdateProcessString(m_process), swUpdateStateString(state), m_errorReason,
                           m_progressRequired, m_progressValue);
}

void SwUpdateController::triggerSwUpdateFileState(SwUpdateStates state)
{
    // Taken after the entry action has returned, unless another transition came first or
    // the write gave way to another party's state.
    m_stepPending = true;
    m_stepGaveWay = false;
    m_pendingStep = state;
    m_stepGeneration = m_transitions;
    const quint64 generation = m_transitions;
    writeSwUpdateStateFile(swUpdateProcessString(m_process), swUpdateStateString(state), m_errorReason,
                           m_progressRequired, m_progressValue);
    QMetaObject::invokeMethod(
        this,
        [this, state, generation] {
            if (generation != m_transitions || !m_stepPending)
                return;
            m_stepPending = false;
            processSwUpdateState(state);
        },
        Qt::QueuedConnection);
}

bool SwUpdateController::takesRequest(SwUpdateStates target) const
{
    return SwUpdateStateTable::isRequestAllowed(swUpdateState(), target)
        || !SwUpdateStateTable::roadTo(swUpdateState(), target).isEmpty();
}

// Our write comes to land over a state another party wrote since our last look: what that
// party wrote is its word wherever we take it (the same step with news, or a step on);
// anything else is no request, and our record goes over it.
SwUpdateStateWriter::Decision SwUpdateController::decideOver(const QJsonObject& found) const
{
    const QString stateText = found.value(QStringLiteral("State")).toString();
    const int target = SwUpdateStateFile::stateFromName(stateText);
    if (found.isEmpty() || target < 0 || target == SWUPDATE_INIT || m_rollback.isRunning())
        return SwUpdateStateWriter::Decision::keep();
    if (target == swUpdateState() || takesRequest(SwUpdateStates(target)))
        return SwUpdateStateWriter::Decision::moot();
    return SwUpdateStateWriter::Decision::keep();
}

void SwUpdateController::endAbandonedUpload(const QJsonObject& leftEnd)
{
    const SwUpdateStates end
        = SwUpdateStates(SwUpdateStateFile::stateFromName(leftEnd.value(QStringLiteral("State")).toString()));
    if (swUpdateState() != SWUPDATE_UPLOAD_IN_PROGRESS)
        return;
    if (end == SWUPDATE_UPLOAD_COMPLETED) {
        qCInfo(lcSwUpdate) << "Update: the upload completed, taken from what its writer left";
        setSwUploadCompletedState();
        return;
    }
    if (end == SWUPDATE_UPLOAD_FAILED || end == SWUPDATE_UPLOAD_ABORTED) {
        failInstallationStep(end, leftEnd.value(QStringLiteral("ErrorReason")).toString());
        return;
    }
    failInstallationStep(SWUPDATE_UPLOAD_FAILED, QStringLiteral("Upload ended without a result"));
}

bool SwUpdateController::isUploadAllowed() const
{
    return m_requests->isUploadAllowed();
}

bool SwUpdateController::isWebWriteAllowed(const QString& process, const QString& state) const
{
    return m_requests->isWebWriteAllowed(process, state);
}

bool SwUpdateController::setSwUploadCompletedState()
{
    return m_requests->setSwUploadCompletedState();
}

void SwUpdateController::setSwUploadFailedState(const QString& reason)
{
    m_requests->setSwUploadFailedState(reason);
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
    // One whose end was taken (a stalled step) is not followed again: it only keeps the
    // next installation off while what holds it runs.
    if (InstallationClaim::isRunning() && !InstallationClaim::isEndTaken()) {
        qCInfo(lcSwUpdate) << "Update: installation running, following it";
        followInstallation(state, state);
        return;
    }
    // The update script ended in this boot while nobody followed it: its last state is its
    // word, not the outcome of a boot. A reboot it asked for is still owed, a failure is
    // reported; the new software is checked at the next boot.
    // One that died in a step, without an end, failed there; one that died before its first
    // state failed the start.
    const bool scriptStep = SwUpdateStateTable::isScriptStep(state);
    const bool awaitsScript = state == SWUPDATE_UPLOAD_COMPLETED && process == SWU_PROCESS_UPDATE;
    if ((SwUpdateStateTable::isInstallationEnd(state) || scriptStep || awaitsScript)
        && InstallationClaim::hasInstallerEndedThisBoot()) {
        qCInfo(lcSwUpdate) << "Update: installation ended in this boot, taking its last state";
        followInstallation(state, SwUpdateStateTable::failureOf(state));
        return;
    }
    // An end nobody has reported: the script's failure, or its step or its start cut off, in
    // an earlier boot, or the outcome of an update whose start was cut off before it reported it.
    // Reported once: the check that follows replaces it in the file.
    if (scriptStep || awaitsScript || (SwUpdateStateTable::isInstallationEnd(state) && state != SWUPDATE_REBOOT)
        || state == SWUPDATE_UPDATE_COMPLETED || state == SWUPDATE_UPDATE_FAILED) {
        qCInfo(lcSwUpdate) << "Update: reporting the end found in the state file" << swUpdateStateString(state);
        m_entryActions->reportEnd(state);
    }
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

// Started again while the update script runs on, or after it ended in this boot: no check
// runs over it and its package stays; its states are taken from where it is, or from the
// failure it ended in.
void SwUpdateController::followInstallation(SwUpdateStates inFile, SwUpdateStates end)
{
    const SwUpdateStates state = SwUpdateStateTable::followedInstallationState(end);
    setSwUpdateProcess(SWU_PROCESS_UPDATE);
    qCInfo(lcSwUpdate) << "Update: installation in" << swUpdateStateString(state);
    if (state == inFile)
        m_record.note(swUpdateProcessString(m_process), swUpdateStateString(state), m_progressValue);
    emit swUpdateStarted();
    processSwUpdateState(state);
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
    // A step reached over steps written too quickly to be read is the writer's latest: the
    // steps between are taken on the way, each with its entry action.
    const QList<SwUpdateStates> road = m_requests->isRequestAllowed(target)
        ? QList<SwUpdateStates>{ target }
        : (m_requests->isFree() ? SwUpdateStateTable::roadTo(current, target) : QList<SwUpdateStates>());
    if (target == current || road.isEmpty()) {
        // An upload that ended during a start-up check begun before it: the check goes on,
        // and the upload's end is taken once it is over.
        if (target == SWUPDATE_UPLOAD_COMPLETED && isStartupCheckStep(current))
            m_uploadCompletedInCheck = true;
        qCWarning(lcSwUpdate) << "SwUpdateController::processSwUpdateState() Illegal state transition from" << current
                              << "to" << target << "requested as" << processText;
        // Our step gave way to a state that was written over before we read it: nothing
        // else would ask for that step again.
        if (std::exchange(m_stepGaveWay, false) && m_stepGeneration == m_transitions) {
            triggerSwUpdateFileState(m_pendingStep);
            return;
        }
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
    for (const SwUpdateStates step : road) {
        if (step != target)
            qCInfo(lcSwUpdate) << "Update: passing" << step << "on the way to" << target;
        if (!processSwUpdateState(step))
            return;
    }
}

void SwUpdateController::failInstallationStep(int failureState, const QString& reason)
{
    if (!reason.isEmpty())
        m_errorReason = reason;
    triggerSwUpdateFileState(SwUpdateStates(failureState));
}

void SwUpdateController::takeInstallerEnd(int failureState)
{
    const SwUpdateStates step = swUpdateState();
    // Its last words first: an end it wrote just before it ended is taken as written.
    readSwUpdateStateFile(false);
    if (swUpdateState() != step || isOwnStepPending() || m_record.isReadWaiting())
        return;
    qCWarning(lcSwUpdate) << "SwUpdateController: the update script ended without an end in" << step;
    failInstallationStep(failureState,
                         step == SWUPDATE_UPLOAD_COMPLETED ? QStringLiteral("Update script ended without a result")
                                                           : QString());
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
        m_uploadWatch.enter(state);
        emit swUpdateStateChanged();
        if (state == SWUPDATE_IDLE && std::exchange(m_uploadCompletedInCheck, false))
            QMetaObject::invokeMethod(
                this, [this] { takeUploadCompletedInCheck(); }, Qt::QueuedConnection);
        return true;
    }
    qCWarning(lcSwUpdate) << "SwUpdateController::processSwUpdateState() Illegal state transition from" << from << "to"
                          << state;
    --m_transitions;
    // Nothing changes; the file shows what the controller is in.
    writeOwnRecord();
    return false;
}

void SwUpdateController::takeUploadCompletedInCheck()
{
    qCInfo(lcSwUpdate) << "Update: the upload completed during the start-up check";
    if (!isIdle() || !setSwUploadCompletedState())
        qCWarning(lcSwUpdate) << "Update: the upload completed during the start-up check is lost in" << swUpdateState();
}

void SwUpdateController::createStateMachine()
{
    SwUpdateStateTable::allowTransitions(m_stateMachine);
    m_entryActions->addTo(m_stateMachine);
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

void SwUpdateController::endStepByTimeout(const QString& reason, ZyrSqliteTypes::SqliteNotificationType type)
{
    m_errorReason = reason;
    triggerSwUpdateFileState(SWUPDATE_TIMEOUT);
    raise(type);
}

// ---------------------------------------------------------------------------------------
// Properties and helpers

void SwUpdateController::whenRecorded(std::function<void(bool)> step)
{
    m_record.whenRecorded(std::move(step));
}

void SwUpdateController::rebootWhenRecorded()
{
    whenRecorded([this](bool recorded) {
        if (recorded) {
            m_rollback.rebootLater();
            return;
        }
        qCCritical(lcSwUpdate) << "activateRebootState(): no reboot, its record could not be written";
        stayUp();
    });
}

void SwUpdateController::stayUp()
{
    m_errorReason = QStringLiteral("Reboot failed");
    triggerSwUpdateFileState(SWUPDATE_IDLE);
}

void SwUpdateController::stopEverything()
{
    m_record.dropWhenRecorded();
    m_check.stop();
    m_rollback.stop();
    m_installation.stop();
    m_flash.stop();
}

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
