#pragma once

#include "SwUpdateController.h"

#include <QString>

// What other parties ask of the controller (the web API, the tunnel and WebSocket uploads,
// the update script through the state file): whether it is taken now, and the upload's end
// or failed start that StartFirmwareUpdate hands over. A request is taken only where the
// state table allows it and while the controller runs none of its own steps and its own
// record has reached the file, so no reply promises what the controller then refuses or
// overwrites.
class SwUpdateRequests
{
public:
    SwUpdateRequests(SwUpdateController::Steps& steps, SwUpdateInstallation& installation,
                     const SwUpdateStateRecord& record, const SwUpdateRollback& rollback);

    bool isRequestAllowed(SwUpdateController::SwUpdateStates target) const;
    bool isUploadAllowed() const;
    bool isWebWriteAllowed(const QString& process, const QString& state) const;
    bool setSwUploadCompletedState();
    void setSwUploadFailedState(const QString& reason);
    // Neither an own step nor an own write is still under way.
    bool isFree() const;

private:
    SwUpdateController::Steps& m_c;
    SwUpdateInstallation& m_installation;
    const SwUpdateStateRecord& m_record;
    const SwUpdateRollback& m_rollback;
};
