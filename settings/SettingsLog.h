#pragma once

#include <QLoggingCategory>

// "zyr.settings": the settings store.
Q_DECLARE_LOGGING_CATEGORY(lcSettings)
