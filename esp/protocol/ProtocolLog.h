#pragma once

#include <QLoggingCategory>

// "zyr.esp.protocol": frames and payloads of the ESP link.
Q_DECLARE_LOGGING_CATEGORY(lcProtocol)
