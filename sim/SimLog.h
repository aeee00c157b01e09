#pragma once

#include <QLoggingCategory>

// "zyr.sim": the board simulator.
Q_DECLARE_LOGGING_CATEGORY(lcSim)
