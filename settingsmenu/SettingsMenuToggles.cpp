// The toggle rows of the settings pages: which setting each one switches, whether the
// settings are saved, the audit event and whether the page is rebuilt.
#include "SettingsStatemachine.h"

#include "SettingsMenuLog.h"
#include "SettingsMenuPeers.h"
#include "SettingsMenuRights.h"
#include "SettingsSerializer.h"
#include "ZyrSqliteTypes.h"

namespace {

using M = SettingsMenu;
using E = ZyrSqliteTypes;

// When the open page is built again, relative to writing the audit event. A rebuild re-enters the
// current state, so its entry action runs once more.
enum class Rebuild {
    No,
    AfterEvent,
    BeforeEvent,
};

// Everything the handler needs to carry out one switch, so a new toggle is a new table entry and
// not a new branch. The rights are kept apart from it, in SettingsMenuRights::toggleRights().
struct Toggle
{
    M::ToggleSwitchTypes type;
    // Both targets are passed to every entry and each uses the one it needs: the serializer for
    // stored settings, the AGSA peer for the test switches. Only a lambda without captures
    // converts to this plain function pointer.
    void (*apply)(SettingsSerializer*, SettingsMenuAgsaPeer*, bool);
    bool save;
    int eventId; // 0: no event
    // Context text of the event for the on and the off position. Entries with eventId 0 leave both
    // null, as the handler then does not read them.
    const char* contextOn;
    const char* contextOff;
    Rebuild rebuild;
};

// Looked up by type with the first match winning, so a second entry for the same type would have
// no effect. The order is otherwise free.
const Toggle Toggles[] = {
    { M::TOGGLE_SWITCH_FOR_SHOWTEMP, [](SettingsSerializer* s, SettingsMenuAgsaPeer*, bool on) { s->setShowTemp(on); },
      true, E::SqliteEventType_CHANGE_SHOW_TEMP, "Show", "Hide", Rebuild::No },
    { M::TOGGLE_SWITCH_FOR_SHOWRPM, [](SettingsSerializer* s, SettingsMenuAgsaPeer*, bool on) { s->setShowRpm(on); },
      true, E::SqliteEventType_CHANGE_SHOW_RPM, "Show", "Hide", Rebuild::No },
    { M::TOGGLE_SWITCH_FOR_WARNINGTEMP,
      [](SettingsSerializer* s, SettingsMenuAgsaPeer*, bool on) { s->setShowTempWarning(on); }, true,
      E::SqliteEventType_CHANGE_TEMP_WARNING, "Show", "Hide", Rebuild::AfterEvent },
    { M::TOGGLE_SWITCH_FOR_LIBRARYMODE_ENABLING,
      [](SettingsSerializer* s, SettingsMenuAgsaPeer*, bool on) { s->setLibraryModeIsEnabled(on); }, true,
      E::SqliteEventType_CHANGE_SHOW_LIBRARY_MODE, "Show", "Hide", Rebuild::No },
    { M::TOGGLE_SWITCH_FOR_AGSA_ENABLE,
      [](SettingsSerializer* s, SettingsMenuAgsaPeer*, bool on) { s->setAgsaEnabled(on); }, true,
      E::SqliteEventType_CHANGE_ENABLE_AGSA, "Enable", "Disable", Rebuild::No },
    { M::TOGGLE_SWITCH_FOR_AGSA_POSSIBLE_BLOCKAGE_WARNING_ENABLE,
      [](SettingsSerializer* s, SettingsMenuAgsaPeer*, bool on) { s->setAgsaPossibleBlockageWarningEnabled(on); }, true,
      E::SqliteEventType_CHANGE_AGSA_POSSIBLE_BLOCKAGE_WARNING_ENABLE, "Enable", "Disable", Rebuild::AfterEvent },
    { M::TOGGLE_SWITCH_FOR_TIMEMODE_ENABLING,
      [](SettingsSerializer* s, SettingsMenuAgsaPeer*, bool on) { s->setTimeModeIsEnabled(on); }, true,
      E::SqliteEventType_CHANGE_SHOW_TIME_MODE, "Show", "Hide", Rebuild::No },
    { M::TOGGLE_SWITCH_FOR_DOSING_TIME,
      [](SettingsSerializer* s, SettingsMenuAgsaPeer*, bool on) { s->setShowDosingTime(on); }, true,
      E::SqliteEventType_CHANGE_SHOW_DOSING_TIME, "Show", "Hide", Rebuild::No },
    { M::TOGGLE_SWITCH_FOR_SHOWSPOT,
      [](SettingsSerializer* s, SettingsMenuAgsaPeer*, bool on) { s->setShowSpotLight(on); }, true,
      E::SqliteEventType_CHANGE_SHOW_SPOTLIGHT, "Show", "Hide", Rebuild::No },
    { M::TOGGLE_SWITCH_FOR_SPOT_LIGHT_PERMANENT_ENABLE,
      [](SettingsSerializer* s, SettingsMenuAgsaPeer*, bool on) { s->setSpotLightPermanentEnabled(on); }, true, 0,
      nullptr, nullptr, Rebuild::No },
    { M::TOGGLE_SWITCH_FOR_WIFI,
      [](SettingsSerializer* s, SettingsMenuAgsaPeer*, bool on) {
          // The menu offers the access point only; the other modes come from elsewhere.
          s->setWifiMode(on ? ZyrGlobals::MODE_AP : ZyrGlobals::MODE_OFF);
      },
      true, E::SqliteEventType_CHANGE_WIFI_ON, "On", "Off", Rebuild::BeforeEvent },
    { M::TOGGLE_SWITCH_FOR_AUTOLOG,
      [](SettingsSerializer* s, SettingsMenuAgsaPeer*, bool on) { s->setUserAutoLogoutEnable(on); }, true,
      E::SqliteEventType_CHANGE_AUTO_LOGOUT, "On", "Off", Rebuild::No },
    // The AGSA test switches are not persisted.
    { M::TOGGLE_SWITCH_FOR_AGSA_BLOCKAGE_DETECT,
      [](SettingsSerializer*, SettingsMenuAgsaPeer* a, bool on) {
          // The peer is null if create() was given none; the switch then has no effect.
          if (a)
              a->setTestBlockageDetect(on);
      },
      false, 0, nullptr, nullptr, Rebuild::No },
    { M::TOGGLE_SWITCH_FOR_AGSA_LIVE_MODE,
      [](SettingsSerializer*, SettingsMenuAgsaPeer* a, bool on) {
          if (a)
              a->setTestLiveMode(on);
      },
      false, 0, nullptr, nullptr, Rebuild::No },
};

// The pointer refers to the static table, so it stays valid. A type without an entry, such as
// TOGGLE_SWITCH_FOR_NONE, gives nullptr.
const Toggle* findToggle(M::ToggleSwitchTypes type)
{
    for (const Toggle& toggle : Toggles) {
        if (toggle.type == type)
            return &toggle;
    }
    return nullptr;
}

} // namespace

// bCurrentValue is the new position of the switch. Turning on TOGGLE_SWITCH_FOR_WARNINGTEMP, for
// example, calls setShowTempWarning(true), saves, logs the event with "Show" and then rebuilds the
// page; TOGGLE_SWITCH_FOR_SHOWTEMP ends after its event.
void SettingsStatemachine::menuToggleSwitchChangeHandler(SettingsMenu::ToggleSwitchTypes nToggleSwitchType,
                                                         bool bCurrentValue)
{
    const Toggle* toggle = findToggle(nToggleSwitchType);
    // The table's functions use the serializer without a null check, so this test has to stay
    // ahead of apply(). It also covers a call made before create().
    if (!toggle || !m_settings)
        return;
    // Tested before apply(), so a refused toggle changes, saves and logs nothing.
    if (!SettingsMenuRights::allows(SettingsMenuRights::toggleRights(nToggleSwitchType), loggedInRole())) {
        qCWarning(lcSettingsMenu) << "SettingsStatemachine::menuToggleSwitchChangeHandler() refused"
                                  << nToggleSwitchType << "without the rights of" << loggedInRole();
        // The row flipped its switch already: show the stored value again.
        setSettingsState(settingsState(), true);
        return;
    }

    toggle->apply(m_settings, m_agsa, bCurrentValue);
    if (toggle->save)
        m_settings->saveSettings();
    // Passing bBack as true rebuilds the page without a history entry or a rights check. Only the
    // Wi-Fi entry rebuilds before its event.
    if (toggle->rebuild == Rebuild::BeforeEvent)
        setSettingsState(settingsState(), true);
    if (toggle->eventId != 0)
        addEvent(toggle->eventId, QString::fromLatin1(bCurrentValue ? toggle->contextOn : toggle->contextOff));
    if (toggle->rebuild == Rebuild::AfterEvent)
        setSettingsState(settingsState(), true);
}
