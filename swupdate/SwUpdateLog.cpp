/*
 * Defines the logging category that the update sources write to.
 */
#include "SwUpdateLog.h"

Q_LOGGING_CATEGORY(lcSwUpdate, "zyr.swupdate")
