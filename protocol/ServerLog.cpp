/*
 * Defines the server's trace category, enabled from info level upward.
 */
#include "protocol/ServerLog.h"

Q_LOGGING_CATEGORY(vantorServer, "vantor.server", QtInfoMsg)
