/*
 * Answers each scheduler question by asking the frame at the moment of the call and keeps no copy,
 * so a changed setting or recipe counts from the next query on. Modes are translated for the
 * scheduler's decisions, while main states pass through as plain numbers for the return after a
 * purge.
 */
#pragma once

#include "AgsaSchedulerPeer.h"

// The AGSA scheduler's view (AgsaSchedulerPeer.h) of the program frame, its settings,
// recipe model and grind controller. A template, so that only the program that owns them
// instantiates it: AgsaSchedulerPeerAdapter<MainStatemachine> peer(this).
template <class Frame>
class AgsaSchedulerPeerAdapter : public AgsaSchedulerPeer
{
public:
    // The frame is not owned and is used without a null check, so it must outlive the adapter.
    explicit AgsaSchedulerPeerAdapter(Frame* frame)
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
        case Frame::ZYR_SETTINGS_MODE:
            return Mode::Settings;
        case Frame::ZYR_PURGE_MODE:
            return Mode::Purge;
        // Every remaining frame state becomes Other, from which a return to time or library mode
        // arms no move.
        default:
            return Mode::Other;
        }
    }
    int mainState() const override { return int(m_frame->zyrMainstate()); }
    void activateMainState(int state) override
    {
        // Expects a number obtained from mainState(), which keeps apart even states that mode()
        // merges into Other.
        m_frame->activateZyrMainstate(static_cast<typename Frame::ZyrMainstates>(state));
    }
    void activatePurgeMode() override { m_frame->activateZyrMainstate(Frame::ZYR_PURGE_MODE); }

    bool isAgsaEnabled() const override { return m_frame->settingsSerializer()->agsaEnabled(); }
    // The setting is in seconds, the timer wants milliseconds: 3 becomes 3000.
    int startDelayMs() const override { return m_frame->settingsSerializer()->agsaStartDelaySec() * 1000; }
    bool isBlockageWarningEnabled() const override
    {
        return m_frame->settingsSerializer()->agsaPossibleBlockageWarningEnabled();
    }
    int blockageWarningThreshold() const override
    {
        return m_frame->settingsSerializer()->agsaPossibleBlockageWarningThreshold();
    }

    int currentGrindingSize() const override { return m_frame->recipeControl()->currentGrindingSize(); }
    bool isCoarsenessHidden() const override
    {
        const auto* recipe = m_frame->recipeControl()->currentTimeRecipe();
        // With no recipe selected nothing counts as hidden, so the move is not held back on that
        // ground.
        return recipe && !recipe->showCoarseness();
    }

    void stopGrind() override { m_frame->grindController()->stopGrind(true); }

private:
    Frame* m_frame;
};
