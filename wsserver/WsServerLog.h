#pragma once

#include <QLoggingCategory>

// "zyr.wsserver": the WebSocket upload server. QT_LOGGING_RULES="zyr.wsserver.debug=true"
// shows every message and chunk request.
Q_DECLARE_LOGGING_CATEGORY(lcWsServer)
