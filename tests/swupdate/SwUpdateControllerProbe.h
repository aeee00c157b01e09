#pragma once

#include "SwUpdateController.h"

// Puts a running controller into a state as if it had got there: its record in the state
// file says so, nothing of the road there runs.
class SwUpdateControllerProbe
{
public:
    static void force(SwUpdateController& controller, SwUpdateController::SwUpdateStates state,
                      SwUpdateController::SwUpdateProcesses process)
    {
        controller.stopEverything();
        controller.m_stepPending = false;
        controller.m_stateMachine.setStartState(state);
        controller.m_process = process;
        controller.writeOwnRecord();
    }

    static void whenRecorded(SwUpdateController& controller, std::function<void(bool recorded)> step)
    {
        controller.whenRecorded(std::move(step));
    }
};
