#include "SwUpdateRequests.h"

#include "SwUpdateLog.h"
#include "SwUpdateStateFile.h"
#include "SwUpdateStateTable.h"

using SW = SwUpdateController;

SwUpdateRequests::SwUpdateRequests(SwUpdateController& controller)
    : m_c(controller)
{
}

bool SwUpdateRequests::isFree() const
{
    // A record still waiting for the lock would land over what the request writes.
    return !m_c.isOwnStepPending() && !m_c.m_rollback.isRunning() && !m_c.m_record.isWritePending();
}

bool SwUpdateRequests::isRequestAllowed(SW::SwUpdateStates target) const
{
    return isFree() && SwUpdateStateTable::isRequestAllowed(m_c.swUpdateState(), target);
}

bool SwUpdateRequests::isUploadAllowed() const
{
    return isFree() && SwUpdateStateTable::acceptsUpload(m_c.swUpdateState());
}

bool SwUpdateRequests::isWebWriteAllowed(const QString& process, const QString& state) const
{
    const int target = SwUpdateStateFile::stateFromName(state);
    const bool uploadState = target >= SW::SWUPDATE_UPLOAD_IN_PROGRESS && target <= SW::SWUPDATE_UPLOAD_ABORTED;
    if (target == SW::SWUPDATE_IDLE ? process != SW::swUpdateProcessString(SW::SWU_PROCESS_NORMAL)
                                    : !uploadState || process != SW::swUpdateProcessString(SW::SWU_PROCESS_UPDATE))
        return false;
    // The same upload state again is the upload's progress.
    if (target == m_c.swUpdateState())
        return uploadState && isFree();
    return isRequestAllowed(SW::SwUpdateStates(target));
}

bool SwUpdateRequests::setSwUploadCompletedState()
{
    const SW::SwUpdateStates from = m_c.swUpdateState();
    if (!isUploadAllowed()) {
        qCWarning(lcSwUpdate) << "setSwUploadCompletedState(): refused in" << from;
        return false;
    }
    m_c.setSwUpdateProcess(SW::SWU_PROCESS_UPDATE);
    m_c.m_errorReason.clear();
    m_c.setProgressValue(0);
    m_c.writeSwUpdateStateFile(SW::swUpdateProcessString(SW::SWU_PROCESS_UPDATE),
                               SW::swUpdateStateString(SW::SWUPDATE_UPLOAD_COMPLETED), QString(), false, 0);
    if (from == SW::SWUPDATE_UPLOAD_COMPLETED)
        m_c.m_installation.restartUploadWait();
    else
        m_c.processSwUpdateState(SW::SWUPDATE_UPLOAD_COMPLETED);
    return true;
}

void SwUpdateRequests::setSwUploadFailedState(const QString& reason)
{
    const SW::SwUpdateStates from = m_c.swUpdateState();
    // Only the installation that StartFirmwareUpdate began; an upload still running is not its own.
    if (from != SW::SWUPDATE_UPLOAD_COMPLETED) {
        qCInfo(lcSwUpdate) << "setSwUploadFailedState(): no installation waiting in" << from;
        return;
    }
    m_c.m_errorReason = reason.left(SwUpdateStateFile::MaxReasonChars);
    m_c.writeSwUpdateStateFile(SW::swUpdateProcessString(m_c.m_process),
                               SW::swUpdateStateString(SW::SWUPDATE_UPLOAD_FAILED), m_c.m_errorReason, false, 0);
    m_c.processSwUpdateState(SW::SWUPDATE_UPLOAD_FAILED);
}
