#pragma once

#include <QLoggingCategory>

// "zyr.resources": the fonts and files built into the programs.
Q_DECLARE_LOGGING_CATEGORY(lcResources)
