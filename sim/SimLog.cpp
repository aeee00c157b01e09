/*
 * Defines the lcSim logging category once; the header only declares it.
 */
#include "SimLog.h"

Q_LOGGING_CATEGORY(lcSim, "zyr.sim")
