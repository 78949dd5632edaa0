#pragma once

#include <QLoggingCategory>

// The server's developer trace (framing, connections, requests). Its debug
// lines are off unless QT_LOGGING_RULES switches them on, for example
// QT_LOGGING_RULES="vantor.server.debug=true".
Q_DECLARE_LOGGING_CATEGORY(vantorServer)
