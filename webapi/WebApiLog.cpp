/*
 * Defines the logging category that StorageCleaner writes its messages to.
 */
#include "WebApiLog.h"

Q_LOGGING_CATEGORY(lcWebApi, "zyr.webapi")
