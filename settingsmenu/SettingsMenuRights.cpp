/*
 * Decides from a role whether a settings page or a toggle is open to the user. One half maps a
 * page state or toggle type to a Rights value, the other tests a role against that value, so
 * callers chain the two as allows(pageRights(state), role). Nothing is stored here, so the answer
 * is only as current as the role passed in.
 */
#include "SettingsMenuRights.h"

#include "SettingsStatemachine.h"

namespace SettingsMenuRights {

// The two roles are not ranked: a Technician fails Owner just as a StoreOwner fails Technician.
// Every other role, NoRole included, passes Everyone only.
bool allows(Rights rights, ZyrGlobals::UserRole role)
{
    switch (rights) {
    case Rights::Everyone:
        return true;
    case Rights::OwnerOrTechnician:
        return role == ZyrGlobals::StoreOwner || role == ZyrGlobals::Technician;
    case Rights::Technician:
        return role == ZyrGlobals::Technician;
    case Rights::Owner:
        return role == ZyrGlobals::StoreOwner;
    }
    return false;
}

Rights pageRights(int settingsState)
{
    using S = SettingsStatemachine;
    switch (settingsState) {
    // An owner may open SETTING_SERVICE_MCU_CONFIG, but none of its four value pages.
    case S::SETTING_SERVICE_MCU_CONFIG_MAX_MOTOR_SPEED:
    case S::SETTING_SERVICE_MCU_CONFIG_NOMINAL_MOTOR_SPEED:
    case S::SETTING_SERVICE_MCU_CONFIG_ACCELERATION_TIME:
    case S::SETTING_SERVICE_MCU_CONFIG_DECELERATION_TIME:
    case S::SETTING_SERVICE_SYSTEM_SETUP:
        return Rights::Technician;

    case S::SETTING_SERVICE_DISC_CALIB:
    case S::SETTING_SERVICE_DISPLAY_TEST:
    // The motor, DDD and MCU pages are opened by no row; they are service tests like the
    // display test.
    case S::SETTING_SERVICE_MOTOR_TEST:
    case S::SETTING_SERVICE_MOTOR_TEST_PDU:
    case S::SETTING_SERVICE_MOTOR_TEST_AGSA:
    case S::SETTING_SERVICE_MOTOR_TEST_AGSA_MOVE_TO_DDD:
    case S::SETTING_SERVICE_MOTOR_TEST_AGSA_NUM_STEPS:
    case S::SETTING_SERVICE_MOTOR_TEST_AGSA_FREQUENCY:
    case S::SETTING_SERVICE_MOTOR_TEST_AGSA_LONG_DURATION:
    case S::SETTING_SERVICE_DDD_TEST:
    case S::SETTING_SERVICE_MCU_CONFIG:
    case S::SETTING_SYSTEM_DATE:
    case S::SETTING_SYSTEM_TIME:
    case S::SETTING_SYSTEM_GRINDERNAME:
    case S::SETTING_SYSTEM_FACTORY_RESET:
    case S::SETTING_SYSTEM_TEMP_UNIT:
    case S::SETTING_SYSTEM_WIFI_SETTING_PW:
    case S::SETTING_SYSTEM_WIFI_SETTING_SSID:
    case S::SETTING_SYSTEM_START_OF_WEEK:
    case S::SETTING_CUSTOMIZE_TEMP:
    case S::SETTING_CUSTOMIZE_TEMP_THRESH:
    case S::SETTING_CUSTOMIZE_STDBY_ADJ:
    case S::SETTING_CUSTOMIZE_SETTINGS_MODE_EXIT_TIMEOUT_ADJ:
    case S::SETTING_CUSTOMIZE_AGSA_DELAY:
    case S::SETTING_CUSTOMIZE_AGSA_POSSIBLE_BLOCKAGE_WARNING:
    case S::SETTING_CUSTOMIZE_AGSA_POSSIBLE_BLOCKAGE_WARNING_THRESHOLD:
    case S::SETTING_USER_CPC:
    case S::SETTING_USER_CPC_STORE:
    case S::SETTING_USER_CPC_TECH:
    case S::SETTING_INFO_STATISTICS:
        return Rights::OwnerOrTechnician;

    default:
        // A state without a case is open to everybody, so a new page that needs a login must be
        // listed above. SETTING_SYSTEM lands here while its child SETTING_SYSTEM_DATE does not: a
        // logged-out user gets the list but not the date page.
        return Rights::Everyone;
    }
}

Rights toggleRights(SettingsMenu::ToggleSwitchTypes type)
{
    switch (type) {
    case SettingsMenu::TOGGLE_SWITCH_FOR_SHOWSPOT:
    case SettingsMenu::TOGGLE_SWITCH_FOR_NONE:
        return Rights::Everyone;
    case SettingsMenu::TOGGLE_SWITCH_FOR_AUTOLOG:
        return Rights::Owner;
    default:
        // The reverse of the default for pages: an unlisted toggle needs a login.
        return Rights::OwnerOrTechnician;
    }
}

} // namespace SettingsMenuRights
