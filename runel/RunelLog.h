#pragma once

#include <QLoggingCategory>

// "zyr.runel": the foundation library.
Q_DECLARE_LOGGING_CATEGORY(lcRunel)
