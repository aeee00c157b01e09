#pragma once

#include <QLoggingCategory>

// "zyr.systemio": the SoC drivers and sensors. QT_LOGGING_RULES="zyr.systemio.debug=true"
// switches their debug output on in the field.
Q_DECLARE_LOGGING_CATEGORY(lcSystemIo)
