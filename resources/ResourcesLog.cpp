/*
 * Defines the logging category that the font loading code writes its warnings to.
 */
#include "ResourcesLog.h"

Q_LOGGING_CATEGORY(lcResources, "zyr.resources")
