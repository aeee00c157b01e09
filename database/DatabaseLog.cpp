/*
 * Defines the logging category that the database and notification code writes to.
 */
#include "DatabaseLog.h"

Q_LOGGING_CATEGORY(lcDb, "zyr.db")
