/*
 * Reduces the frame's main state to the mode the grinding side tells apart; states without a case
 * here, such as ZYR_STANDBY or ZYR_ERROR, become MainMode::Other.
 */
#include "PeerAdapters.h"

MainMode mainModeOf(MainStatemachine::ZyrMainstates state)
{
    switch (state) {
    case MainStatemachine::ZYR_CLASSIC_MODE:
        return MainMode::Classic;
    case MainStatemachine::ZYR_TIME_MODE:
        return MainMode::Time;
    case MainStatemachine::ZYR_LIBRARY_MODE:
        return MainMode::Library;
    case MainStatemachine::ZYR_SETTINGS_MODE:
        return MainMode::Settings;
    case MainStatemachine::ZYR_PURGE_MODE:
        return MainMode::Purge;
    default:
        return MainMode::Other;
    }
}
