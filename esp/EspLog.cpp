/*
 * Defines the logging category shared by the ESP link's code.
 */
#include "EspLog.h"

Q_LOGGING_CATEGORY(lcEsp, "zyr.esp")
