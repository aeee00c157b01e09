#pragma once

#include <QLoggingCategory>

// "zyr.ktest": the factory test program and its state machine.
Q_DECLARE_LOGGING_CATEGORY(lcKTest)
