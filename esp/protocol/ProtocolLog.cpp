/*
 * Defines the logging category that the protocol code reports to.
 */
#include "ProtocolLog.h"

Q_LOGGING_CATEGORY(lcProtocol, "zyr.esp.protocol")
