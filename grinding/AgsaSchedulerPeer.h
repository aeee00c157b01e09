#pragma once

// What the AGSA motion scheduler needs of the program frame, the settings, the recipe
// model and the grind controller, so the grinding library builds and tests without them.
// AgsaSchedulerPeerAdapter.h wraps the real classes into it.
class AgsaSchedulerPeer
{
public:
    // The main modes the scheduler tells apart; every other main mode is Other.
    enum class Mode { Other, Classic, Time, Library, Settings, Purge };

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
