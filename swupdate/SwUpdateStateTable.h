#pragma once

#include "SwUpdateController.h"

#include <QList>

// The controller's transitions and who may ask for them, in one place: a request of another
// party (the web API, the upload server, the update script) is taken exactly when this
// table says so, so no reply can promise a step that the controller then refuses.
class SwUpdateStateTable
{
public:
    using State = SwUpdateController::SwUpdateStates;

    // The states in which another party drives the controller: idle, an upload, the script's
    // installation. Everywhere else the controller runs its own steps.
    static bool isDrivenFromOutside(State from);
    // Every state may stay and may go to IDLE; besides that the listed steps.
    static bool isAllowed(State from, State to);
    // A step another party may ask for: an upload, an installation step of the script, or a
    // firmware flash from IDLE. The check, the roll-back and the end states are the
    // controller's own; the script never ends an installation by IDLE.
    static bool isRequestAllowed(State from, State to);
    // The steps by which a request reaches to from from when the steps between were written
    // too quickly to be read (an upload's or the script's steps, never an end; from IDLE an
    // upload's only), the last one being to; empty when to is not reached so.
    static QList<State> roadTo(State from, State to);
    // The last states of the update script: its reboot or its failure.
    static bool isInstallationEnd(State state);
    // The steps the update script is busy in, with no end state written yet.
    static bool isScriptStep(State state);
    // Where a step of an upload or of the script ends when its writer is gone: its failure
    // state. Any other state is returned as it is.
    static State failureOf(State step);
    // The step in which a restart takes up an installation that runs on, from the state file.
    static State followedInstallationState(State inFile);
    // Whether from here an upload may begin or end, i.e. UPLOAD_COMPLETED may be asked for.
    static bool acceptsUpload(State from);
    // Puts the table into a state machine.
    static void allowTransitions(Runel::StateMachine<State>& machine);
};
