/*
 * Translates calls on the peer interfaces into calls on the program's own objects. The adapters
 * keep nothing but pointers, so an answer is fetched anew at each call and a setter writes
 * straight through to the object that holds the value. Two of them take the whole frame and look
 * up the component when called; the others are bound to their object at construction. None checks
 * its pointer for null, so the wrapped objects have to exist before the first call.
 */
#pragma once

#include "AgsaControl.h"
#include "AgsaLongDurationTest.h"
#include "AgsaMotionScheduler.h"
#include "AgsaSchedulerPeer.h"
#include "DddCouple.h"
#include "DeviceInfoCollector.h"
#include "EspDcHallMotorDriver.h"
#include "GrindController.h"
#include "GrindPeers.h"
#include "MainStatemachine.h"
#include "RecipeControl.h"
#include "SettingsMenuPeers.h"
#include "SettingsPeers.h"
#include "SettingsSerializer.h"
#include "StandbyController.h"
#include "SwUpdateController.h"
#include "WifiDriver.h"

// The narrow views the grinding, settings and settings-menu libraries hold of this
// program's classes. An adapter never owns what it wraps and must live as long as its user.

// The main mode as the grinding components tell it apart.
MainMode mainModeOf(MainStatemachine::ZyrMainstates state);

// Storing the frame pointer touches none of its components, so this can be built while the frame
// is still creating them. The first call has to wait until the controller it reaches exists.
class GrindFrameAdapter : public GrindFramePeer
{
public:
    explicit GrindFrameAdapter(MainStatemachine* frame)
        : m_frame(frame)
    {
    }

    Mode mode() const override { return mainModeOf(m_frame->zyrMainstate()); }
    bool isMcuIgnored() const override { return m_frame->isMcuIgnored(); }
    // Asked separately because mode() cannot tell it: standby, error and software update all come
    // out as Other there.
    bool isStandbyActive() const override { return m_frame->standbyController()->isStandbyActive(); }
    bool isSwUpdateIdle() const override { return m_frame->swUpdateController()->isIdle(); }
    bool isAgsaRunning() const override { return m_frame->agsaControl()->isRunning(); }
    // The one call of this view that acts instead of asking. AgsaSchedulerAdapter::stopGrind()
    // leads the opposite way, to the grind controller.
    void finishPurgeMode() override { m_frame->agsaMotionScheduler()->finishPurgeMode(); }
    bool isSystemSetupOpen() const override { return m_frame->isSystemSetupOpen(); }

private:
    MainStatemachine* m_frame;
};

class GrindRecipeAdapter : public GrindRecipePeer
{
public:
    explicit GrindRecipeAdapter(RecipeControl* recipes)
        : m_recipes(recipes)
    {
    }

    int classicModeMotorSpeed() const override { return m_recipes->classicModeMotorSpeed(); }
    // Copies the numbers out, so the caller keeps no pointer into the recipe list. An empty result
    // means no current recipe, which differs from a recipe whose values are 0.
    std::optional<TimeRecipeValues> currentTimeRecipe() const override
    {
        const TimeRecipe* recipe = m_recipes->currentTimeRecipe();
        if (!recipe)
            return std::nullopt;
        // Filled by position: the speed goes first, then the time in milliseconds, as
        // TimeRecipeValues expects them.
        return TimeRecipeValues{ recipe->motorSpeed(), recipe->dosingTimeMs() };
    }
    std::optional<int> currentLibraryRecipeMotorSpeed() const override
    {
        const LibraryRecipe* recipe = m_recipes->currentLibraryRecipe();
        // The explicit optional is needed because an int and std::nullopt have no common type for
        // the conditional operator.
        return recipe ? std::optional<int>(recipe->motorSpeed()) : std::nullopt;
    }
    // A note's dosing time bounds the run, also when it is 0: never a manual run of minutes.
    std::optional<int> currentLibraryGrammageDosingTimeMs() const override
    {
        // With a dosing time of 0 the result holds a value and tests true; only a missing grammage
        // gives an empty one. A caller using value_or(0) would lose that difference.
        const LibraryGrammage* grammage = m_recipes->currentLibraryRecipeGrammage();
        return grammage ? std::optional<int>(grammage->dosingTimeMs()) : std::nullopt;
    }
    QString currentRecipeUuid() const override { return m_recipes->currentRecipeUuid(); }

private:
    RecipeControl* m_recipes;
};

class AgsaSchedulerAdapter : public AgsaSchedulerPeer
{
public:
    explicit AgsaSchedulerAdapter(MainStatemachine* frame)
        : m_frame(frame)
    {
    }

    Mode mode() const override { return mainModeOf(m_frame->zyrMainstate()); }
    // Keeps the exact state that mode() folds together, so it can be handed back to
    // activateMainState() later. In standby, mode() gives Other while this gives 7, and 7 casts
    // back to ZYR_STANDBY.
    int mainState() const override { return int(m_frame->zyrMainstate()); }
    void activateMainState(int state) override
    {
        // The cast checks no range, so pass only numbers that came from mainState(). The bool
        // result is dropped here; a caller that depends on the change has to read mainState()
        // afterwards.
        m_frame->activateZyrMainstate(static_cast<MainStatemachine::ZyrMainstates>(state));
    }
    void activatePurgeMode() override { m_frame->activateZyrMainstate(MainStatemachine::ZYR_PURGE_MODE); }

    bool isAgsaEnabled() const override { return m_frame->settingsSerializer()->agsaEnabled(); }
    // The setting is kept in seconds, the scheduler gets milliseconds: 3 becomes 3000.
    int startDelayMs() const override { return m_frame->settingsSerializer()->agsaStartDelaySec() * 1000; }
    bool isBlockageWarningEnabled() const override
    {
        return m_frame->settingsSerializer()->agsaPossibleBlockageWarningEnabled();
    }
    // Returned whether or not the warning is switched on, so isBlockageWarningEnabled() has to be
    // asked as well.
    int blockageWarningThreshold() const override
    {
        return m_frame->settingsSerializer()->agsaPossibleBlockageWarningThreshold();
    }

    int currentGrindingSize() const override { return m_frame->recipeControl()->currentGrindingSize(); }
    bool isCoarsenessHidden() const override
    {
        // Without a current time recipe the coarseness counts as shown. The main mode is not
        // looked at here; a caller to whom it matters combines this with mode().
        const TimeRecipe* recipe = m_frame->recipeControl()->currentTimeRecipe();
        return recipe && !recipe->showCoarseness();
    }

    void stopGrind() override { m_frame->grindController()->stopGrind(true); }

private:
    MainStatemachine* m_frame;
};

// Passes numbers on in the driver's own units without scaling, so a value read here can be written
// back unchanged.
class PduMotorSettingsAdapter : public SettingsPduMotorPeer
{
public:
    explicit PduMotorSettingsAdapter(EspDcHallMotorDriver* driver)
        : m_driver(driver)
    {
    }

    int steps() const override { return m_driver->steps(); }
    void setSteps(int steps) override { m_driver->setSteps(steps); }
    int pwmDuty10th() const override { return m_driver->pwmDuty10th(); }
    void setPwmDuty10th(int duty10th) override { m_driver->setPwmDuty10th(duty10th); }
    int pwmFrequency() const override { return m_driver->pwmFrequency(); }
    void setPwmFrequency(int frequency) override { m_driver->setPwmFrequency(frequency); }

private:
    EspDcHallMotorDriver* m_driver;
};

// Joins two sources for the settings store: the run parameters and test switches come from the
// AgsaControl, the manual test values from its long-duration test.
class AgsaSettingsAdapter : public SettingsAgsaPeer
{
public:
    explicit AgsaSettingsAdapter(AgsaControl* agsa)
        : m_agsa(agsa)
    {
    }

    int steps() const override { return m_agsa->steps(); }
    void setSteps(int steps) override { m_agsa->setSteps(steps); }
    int runFrequency() const override { return m_agsa->runFrequency(); }
    void setRunFrequency(int frequency) override { m_agsa->setRunFrequency(frequency); }
    int approachFrequency() const override { return m_agsa->approachFrequency(); }
    void setApproachFrequency(int frequency) override { m_agsa->setApproachFrequency(frequency); }
    bool testLiveMode() const override { return m_agsa->testLiveMode(); }
    void setTestLiveMode(bool on) override { m_agsa->setTestLiveMode(on); }
    bool testBlockageDetect() const override { return m_agsa->testBlockageDetect(); }
    void setTestBlockageDetect(bool on) override { m_agsa->setTestBlockageDetect(on); }

    // The test object is looked up through the control at each call and used unchecked, so it has
    // to exist whenever the store reads or writes these values.
    int manualStartDddValue() const override { return m_agsa->longDurationTest()->manualStartDddValue(); }
    void setManualStartDddValue(int value) override { m_agsa->longDurationTest()->setManualStartDddValue(value); }
    int manualStopDddValue() const override { return m_agsa->longDurationTest()->manualStopDddValue(); }
    void setManualStopDddValue(int value) override { m_agsa->longDurationTest()->setManualStopDddValue(value); }
    int manualCyclesNum() const override { return m_agsa->longDurationTest()->manualCyclesNum(); }
    void setManualCyclesNum(int cycles) override { m_agsa->longDurationTest()->setManualCyclesNum(cycles); }
    // Separate from steps() above, which belongs to the control itself; setting one here does not
    // write the other.
    int testSteps() const override { return m_agsa->longDurationTest()->testSteps(); }
    void setTestSteps(int steps) override { m_agsa->longDurationTest()->setTestSteps(steps); }

private:
    AgsaControl* m_agsa;
};

// Offers a getter only, so the store can read the serial number but not change it through this
// view.
class DeviceInfoSettingsAdapter : public SettingsDeviceInfoPeer
{
public:
    explicit DeviceInfoSettingsAdapter(DeviceInfoCollector* info)
        : m_info(info)
    {
    }

    QString zyrUiSerialNo() const override { return m_info->zyrUiSerialNo(); }

private:
    DeviceInfoCollector* m_info;
};

// Write-only, unlike the other settings views: the store pushes values to the driver and cannot
// read them back here.
class WifiSettingsAdapter : public SettingsWifiPeer
{
public:
    explicit WifiSettingsAdapter(WifiDriver* wifi)
        : m_wifi(wifi)
    {
    }

    void setApSsid(const QString& ssid) override { m_wifi->setApSsid(ssid); }
    void setApPassword(const QString& password) override { m_wifi->setApPassword(password); }
    void setConfig(ZyrGlobals::WifiMode mode, const QString& apSsid, const QString& apPassword, const QString& apIp,
                   const QString& staSsid, const QString& staPassword, bool staDhcp, const QString& staStaticIp,
                   const QString& staStaticGateway, const QString& staStaticNetmask,
                   const QString& staStaticDns) override
    {
        // Nine of the eleven arguments are strings, so a swapped pair would still compile; the
        // static ones go in the order IP, gateway, netmask, DNS. They are handed over even when
        // staDhcp is true.
        m_wifi->setConfig(mode, apSsid, apPassword, apIp, staSsid, staPassword, staDhcp, staStaticIp, staStaticGateway,
                          staStaticNetmask, staStaticDns);
    }

private:
    WifiDriver* m_wifi;
};

// Steps and run frequency are read-only here, while the two test switches can be set.
// AgsaSettingsAdapter reaches the same switches, so with both on one AgsaControl a change made in
// the menu appears at the store's next read.
class AgsaMenuAdapter : public SettingsMenuAgsaPeer
{
public:
    AgsaMenuAdapter(AgsaControl* agsa, DddCouple* ddd)
        : m_agsa(agsa)
        , m_ddd(ddd)
    {
    }

    int dddValue() const override { return m_ddd->dddValue(); }
    bool isFailed() const override { return m_agsa->isFailed(); }
    // The target comes from the control, whereas dddValue() comes from the DddCouple; the two are
    // separate reads, not one snapshot.
    int targetDddValue() const override { return m_agsa->targetDddValue(); }
    int steps() const override { return m_agsa->steps(); }
    int runFrequency() const override { return m_agsa->runFrequency(); }
    bool testLiveMode() const override { return m_agsa->testLiveMode(); }
    void setTestLiveMode(bool on) override { m_agsa->setTestLiveMode(on); }
    bool testBlockageDetect() const override { return m_agsa->testBlockageDetect(); }
    void setTestBlockageDetect(bool on) override { m_agsa->setTestBlockageDetect(on); }

private:
    AgsaControl* m_agsa;
    DddCouple* m_ddd;
};
