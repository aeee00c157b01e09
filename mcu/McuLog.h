#pragma once

#include <QLoggingCategory>

// "zyr.mcu": the MCU link (UPPP) and its protocol logger.
Q_DECLARE_LOGGING_CATEGORY(lcMcu)
