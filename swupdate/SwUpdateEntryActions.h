#pragma once

#include "SwUpdateController.h"

// What happens on entering each state of the controller: the screen's texts and progress,
// the notification, the part that does the state's work, and the step that follows. No
// action takes its successor itself: it asks the controller for it, which records it in the
// state file and takes it once the action has returned.
class SwUpdateEntryActions
{
public:
    // The parts that do the states' work.
    struct Parts
    {
        SwUpdateInstallation& installation;
        SwUpdateStartupCheck& check;
        SwUpdateFirmwareFlash& flash;
        SwUpdateRollback& rollback;
    };

    SwUpdateEntryActions(SwUpdateController::Steps& steps, const Parts& parts);

    // An action for every state the controller enters.
    void addTo(Runel::StateMachine<SwUpdateController::SwUpdateStates>& machine);

    // What entering an end of an installation reports, its notification (and for a
    // completed update its event), without entering it: for an end that a start finds in
    // the state file, unreported. A step of the script reports the failure it ends in.
    // False for any other state.
    bool reportEnd(SwUpdateController::SwUpdateStates state);

private:
    bool isUpdateOrRollback() const;
    void activateIdleState();
    void activateUploadFailedState();
    // The reason given replaces the failure's own.
    void activateFailureToIdle(SwUpdateController::SwUpdateStates state, const QString& reason = QString());
    void activateUnpackState(const QString& info, int autoTimerSeconds);
    void activateRebootState();
    void activateStartupCheckState();
    void activateCheckRootFsState();
    void activateRootfsFailedState();
    void activateEspCheckInterfaceState();
    void activateEspCheckVersionState();
    void activateEspUpdateInProgressState();
    void activateEspValidateVersionState();
    void activateMcuCheckInterfaceState();
    void activateMcuCheckVersionState();
    void activateMcuUpdateInProgressState();
    void activateMcuValidateVersionState();
    void activateStartupCompletedState();
    void activateStartUpFailedState();
    void activateUpdateCompletedState();
    void activateUpdateFailedState();
    void activateTimeoutState();

    SwUpdateController::Steps& m_c;
    Parts m_parts;
};
