/*
 * Answers whether a request from outside may be taken, and carries out the end or the failure of
 * an upload. The checks are layered: isFree() rules out work under way, the state table then
 * judges the current state, and a web write must first bring a process that fits its state. The
 * two setters fill in the controller's fields and record the new state before they take the step.
 */
#include "SwUpdateRequests.h"

#include "SwUpdateLog.h"
#include "SwUpdateStateFile.h"
#include "SwUpdateStateTable.h"
#include "WholeText.h"

using SW = SwUpdateController;

SwUpdateRequests::SwUpdateRequests(SwUpdateController::Steps& steps, SwUpdateInstallation& installation,
                                   const SwUpdateStateRecord& record, const SwUpdateRollback& rollback)
    : m_c(steps)
    , m_installation(installation)
    , m_record(record)
    , m_rollback(rollback)
{
}

bool SwUpdateRequests::isFree() const
{
    // A record still waiting for the lock would land over what the request writes.
    return !m_c.isOwnStepPending() && !m_rollback.isRunning() && !m_record.isWritePending();
}

bool SwUpdateRequests::isRequestAllowed(SW::SwUpdateStates target) const
{
    return isFree() && SwUpdateStateTable::isRequestAllowed(m_c.state(), target);
}

bool SwUpdateRequests::isUploadAllowed() const
{
    return isFree() && SwUpdateStateTable::acceptsUpload(m_c.state());
}

bool SwUpdateRequests::isWebWriteAllowed(const QString& process, const QString& state) const
{
    const int target = SwUpdateStateFile::stateFromName(state);
    const bool uploadState = target >= SW::SWUPDATE_UPLOAD_IN_PROGRESS && target <= SW::SWUPDATE_UPLOAD_ABORTED;
    // Idle must come with the normal process and an upload state with the update process; any
    // other target is refused here.
    if (target == SW::SWUPDATE_IDLE ? process != SW::swUpdateProcessString(SW::SWU_PROCESS_NORMAL)
                                    : !uploadState || process != SW::swUpdateProcessString(SW::SWU_PROCESS_UPDATE))
        return false;
    // The same upload state again is the upload's progress.
    if (target == m_c.state())
        return uploadState && isFree();
    return isRequestAllowed(SW::SwUpdateStates(target));
}

bool SwUpdateRequests::setSwUploadCompletedState()
{
    const SW::SwUpdateStates from = m_c.state();
    if (!isUploadAllowed()) {
        qCWarning(lcSwUpdate) << "setSwUploadCompletedState(): refused in" << from;
        return false;
    }
    m_c.setProcess(SW::SWU_PROCESS_UPDATE);
    m_c.setErrorReason(QString());
    m_c.setProgressValue(0);
    m_c.record(SW::SWU_PROCESS_UPDATE, SW::SWUPDATE_UPLOAD_COMPLETED, QString(), false, 0);
    // Already in this state there is no step to take, so a repeated completion only renews the
    // wait.
    if (from == SW::SWUPDATE_UPLOAD_COMPLETED)
        m_installation.restartUploadWait();
    else
        m_c.takeStep(SW::SWUPDATE_UPLOAD_COMPLETED);
    return true;
}

void SwUpdateRequests::setSwUploadFailedState(const QString& reason)
{
    const SW::SwUpdateStates from = m_c.state();
    // Only the installation that StartFirmwareUpdate began; an upload still running is not its own.
    if (from != SW::SWUPDATE_UPLOAD_COMPLETED) {
        qCInfo(lcSwUpdate) << "setSwUploadFailedState(): no installation waiting in" << from;
        return;
    }
    // The reason is shortened before it is stored, and the record reads it back from m_c instead
    // of using the argument.
    m_c.setErrorReason(Runel::leftWhole(reason, SwUpdateStateFile::MaxReasonChars));
    m_c.record(m_c.process(), SW::SWUPDATE_UPLOAD_FAILED, m_c.errorReason(), false, 0);
    m_c.takeStep(SW::SWUPDATE_UPLOAD_FAILED);
}
