/*
 * Defines the category once; a second definition would not link.
 */
#include "SettingsLog.h"

Q_LOGGING_CATEGORY(lcSettings, "zyr.settings")
