/*
 * Defines the lcSettingsMenu logging category that the header declares for its users.
 */
#include "SettingsMenuLog.h"

Q_LOGGING_CATEGORY(lcSettingsMenu, "zyr.settingsmenu")
