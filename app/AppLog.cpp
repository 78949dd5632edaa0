/*
 * Gives each category its default threshold, info, below which lines are dropped.
 */
#include "app/AppLog.h"

Q_LOGGING_CATEGORY(vantorApp, "vantor.app", QtInfoMsg)
Q_LOGGING_CATEGORY(vantorSimlink, "vantor.simlink", QtInfoMsg)
Q_LOGGING_CATEGORY(vantorInput, "vantor.input", QtInfoMsg)
