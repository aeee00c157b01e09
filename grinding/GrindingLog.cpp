/*
 * Defines the logging category object behind the header's declaration, once for the program.
 */
#include "GrindingLog.h"

Q_LOGGING_CATEGORY(lcGrinding, "zyr.grinding")
