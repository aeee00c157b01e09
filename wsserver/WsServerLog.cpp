/*
 * Defines the one logging category shared by the upload server's classes.
 */
#include "WsServerLog.h"

Q_LOGGING_CATEGORY(lcWsServer, "zyr.wsserver")
