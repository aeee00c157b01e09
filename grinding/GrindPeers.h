#pragma once

#include "MainMode.h"

#include <QString>

#include <optional>

// What the grind controller needs of the program frame and of the recipe model. The
// controller holds these narrow views instead of the classes themselves, so the grinding
// library builds and tests without the program frame. The program wraps its real classes
// into them.

// The program frame: main mode, standby, software update, AGSA and purge.
class GrindFramePeer
{
public:
    using Mode = MainMode;

    virtual ~GrindFramePeer() = default;
    virtual Mode mode() const = 0;
    virtual bool isMcuIgnored() const = 0;
    virtual bool isStandbyActive() const = 0;
    virtual bool isSwUpdateIdle() const = 0;
    virtual bool isAgsaRunning() const = 0;
    virtual void finishPurgeMode() = 0;
    // The system set-up screen is open: its motor test runs the motor in settings mode.
    virtual bool isSystemSetupOpen() const { return false; }
};

// The recipe model: the values one grind is run and recorded with.
class GrindRecipePeer
{
public:
    struct TimeRecipeValues
    {
        int motorSpeed = 0;
        int dosingTimeMs = 0;
    };

    virtual ~GrindRecipePeer() = default;
    virtual int classicModeMotorSpeed() const = 0;
    // Empty without a selected recipe or grammage note.
    virtual std::optional<TimeRecipeValues> currentTimeRecipe() const = 0;
    virtual std::optional<int> currentLibraryRecipeMotorSpeed() const = 0;
    virtual std::optional<int> currentLibraryGrammageDosingTimeMs() const = 0;
    virtual QString currentRecipeUuid() const = 0;
};
