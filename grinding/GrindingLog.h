#pragma once

#include <QLoggingCategory>

// "zyr.grinding": grind control, recipes and the AGSA.
Q_DECLARE_LOGGING_CATEGORY(lcGrinding)
