#pragma once

#include <QLoggingCategory>

// "zyr.db": the database, statistics and notifications.
Q_DECLARE_LOGGING_CATEGORY(lcDb)
