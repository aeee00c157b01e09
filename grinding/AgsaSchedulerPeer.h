#pragma once

#include "MainMode.h"

// What the AGSA motion scheduler needs of the program frame, the settings, the recipe
// model and the grind controller, so the grinding library builds and tests without them.
class AgsaSchedulerPeer
{
public:
    using Mode = MainMode;

    virtual ~AgsaSchedulerPeer() = default;

    virtual Mode mode() const = 0;
    // The main state as the frame numbers it, to return to after a purge.
    virtual int mainState() const = 0;
    virtual void activateMainState(int state) = 0;
    virtual void activatePurgeMode() = 0;

    virtual bool isAgsaEnabled() const = 0;
    virtual int startDelayMs() const = 0;
    virtual bool isBlockageWarningEnabled() const = 0;
    virtual int blockageWarningThreshold() const = 0;

    virtual int currentGrindingSize() const = 0;
    // True in time mode for a selected recipe that does not show its coarseness.
    virtual bool isCoarsenessHidden() const = 0;

    virtual void stopGrind() = 0;
};
