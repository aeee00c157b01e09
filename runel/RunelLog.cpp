/*
 * Defines the log category that the header declares.
 */
#include "RunelLog.h"

Q_LOGGING_CATEGORY(lcRunel, "zyr.runel")
