#pragma once

#include "GrindPeers.h"

// Adapters from the real classes to the grind controller's views (GrindPeers.h).
// Templates, so that only the program that owns both sides instantiates them, e.g.
//   GrindFrameAdapter<MainStatemachine> frame(this);
// An adapter must live as long as the controller uses it; it never owns the wrapped object.

template <class Frame>
class GrindFrameAdapter : public GrindFramePeer
{
public:
    explicit GrindFrameAdapter(Frame* frame)
        : m_frame(frame)
    {
    }

    Mode mode() const override
    {
        switch (m_frame->zyrMainstate()) {
        case Frame::ZYR_CLASSIC_MODE:
            return Mode::Classic;
        case Frame::ZYR_TIME_MODE:
            return Mode::Time;
        case Frame::ZYR_LIBRARY_MODE:
            return Mode::Library;
        case Frame::ZYR_PURGE_MODE:
            return Mode::Purge;
        default:
            return Mode::Other;
        }
    }
    bool isMcuIgnored() const override { return m_frame->isMcuIgnored(); }
    bool isStandbyActive() const override { return m_frame->standbyController()->isStandbyActive(); }
    bool isSwUpdateIdle() const override { return m_frame->swUpdateController()->isIdle(); }
    bool isAgsaRunning() const override { return m_frame->agsaControl()->isRunning(); }
    void finishPurgeMode() override { m_frame->agsaMotionScheduler()->finishPurgeMode(); }
    bool isSystemSetupOpen() const override
    {
        return m_frame->zyrMainstate() == Frame::ZYR_SETTINGS_MODE && m_frame->isSystemSetupOpen();
    }

private:
    Frame* m_frame;
};

template <class Recipes>
class GrindRecipeAdapter : public GrindRecipePeer
{
public:
    explicit GrindRecipeAdapter(Recipes* recipes)
        : m_recipes(recipes)
    {
    }

    int classicModeMotorSpeed() const override { return m_recipes->classicModeMotorSpeed(); }
    std::optional<TimeRecipeValues> currentTimeRecipe() const override
    {
        const auto* recipe = m_recipes->currentTimeRecipe();
        if (!recipe)
            return std::nullopt;
        return TimeRecipeValues{ recipe->motorSpeed(), recipe->dosingTimeMs() };
    }
    std::optional<int> currentLibraryRecipeMotorSpeed() const override
    {
        const auto* recipe = m_recipes->currentLibraryRecipe();
        return recipe ? std::optional<int>(recipe->motorSpeed()) : std::nullopt;
    }
    // A note's dosing time bounds the run, also when it is 0: never a manual run of minutes.
    std::optional<int> currentLibraryGrammageDosingTimeMs() const override
    {
        const auto* grammage = m_recipes->currentLibraryRecipeGrammage();
        return grammage ? std::optional<int>(grammage->dosingTimeMs()) : std::nullopt;
    }
    QString currentRecipeUuid() const override { return m_recipes->currentRecipeUuid(); }

private:
    Recipes* m_recipes;
};
