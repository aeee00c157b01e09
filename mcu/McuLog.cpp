/*
 * Defines the log category that Qt logging rules match as "zyr.mcu".
 */
#include "McuLog.h"

Q_LOGGING_CATEGORY(lcMcu, "zyr.mcu")
