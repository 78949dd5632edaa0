#pragma once

// The soak's one message handler: Qt's debug and info messages (the server's
// traces, when QT_LOGGING_RULES switches them on) are dropped; warnings and
// worse are kept, the first few printed and all counted.
void installSoakMessageHandler();
int qtWarningCount();
