#pragma once

#include <QLoggingCategory>

// The program's developer traces outside the server. simlink/ and siminput/
// are plain C++ and hand their lines to a callable; the window routes those
// into the categories declared here. Debug lines are off unless
// QT_LOGGING_RULES switches them on, for example
// QT_LOGGING_RULES="vantor.app.debug=true;vantor.input.debug=true".
Q_DECLARE_LOGGING_CATEGORY(vantorApp)
Q_DECLARE_LOGGING_CATEGORY(vantorSimlink)
Q_DECLARE_LOGGING_CATEGORY(vantorInput)
