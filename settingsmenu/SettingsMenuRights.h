#pragma once

#include "SettingsMenu.h"
#include "ZyrGlobals.h"

// Which logged-in role may enter a settings page or flip a toggle. One table serves the
// page builders (rows drawn grey) and the state machine (entry and toggles refused), so
// what the screen offers and what C++ accepts cannot drift apart.
namespace SettingsMenuRights {

enum class Rights {
    Everyone,
    OwnerOrTechnician,
    Technician,
    Owner,
};

bool allows(Rights rights, ZyrGlobals::UserRole role);

// By SettingsStatemachine::SettingsState value.
Rights pageRights(int settingsState);
Rights toggleRights(SettingsMenu::ToggleSwitchTypes type);

} // namespace SettingsMenuRights
