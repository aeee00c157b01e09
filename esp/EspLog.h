#pragma once

#include <QLoggingCategory>

// "zyr.esp": the ESP link: serial driver, protocol stack and device drivers.
Q_DECLARE_LOGGING_CATEGORY(lcEsp)
