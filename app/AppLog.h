#pragma once

#include <QLoggingCategory>

// "zyr.app": the program frame, main state machine and standby.
Q_DECLARE_LOGGING_CATEGORY(lcApp)
