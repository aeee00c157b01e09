/*
 * Defines the logging category behind the warnings of the systemio sources.
 */
#include "SystemIoLog.h"

Q_LOGGING_CATEGORY(lcSystemIo, "zyr.systemio")
