#pragma once

#include <QLoggingCategory>

// Web tunnel endpoint and JSON command set.
Q_DECLARE_LOGGING_CATEGORY(lcWebApi)
