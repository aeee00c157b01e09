/*
 * Defines the logging category used by the test program.
 */
#include "KTestLog.h"

Q_LOGGING_CATEGORY(lcKTest, "zyr.ktest")
