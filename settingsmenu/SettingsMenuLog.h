#pragma once

#include <QLoggingCategory>

// "zyr.settingsmenu": settings menu navigation, pages, PINs and toggles.
Q_DECLARE_LOGGING_CATEGORY(lcSettingsMenu)
