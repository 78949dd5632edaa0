#pragma once

// The in-process server writes a developer trace for every request; the
// soak drops Qt's debug and info messages and keeps warnings and worse,
// printing the first few and counting all.
void installSoakMessageHandler();
int qtWarningCount();
