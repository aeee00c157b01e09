/*
 * Holds the one definition of the logging category declared in AppLog.h.
 */
#include "AppLog.h"

Q_LOGGING_CATEGORY(lcApp, "zyr.app")
