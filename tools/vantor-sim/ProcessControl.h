#pragma once

namespace vsim {

// Ctrl+C, SIGTERM and SIGHUP (closing the console on Windows) ask the main
// loop to stop, so that it can clear the status bit before the process ends.
// A write to a closed pipe does not end the process either.
void installStopHandlers();
bool stopRequested();
void requestStop();

// Tells a console-close handler that the main loop has finished.
void markStopped();

// Sleeps and waits in 1 ms steps while publishing (Windows; no-op elsewhere).
void beginFineTimer();
void endFineTimer();

} // namespace vsim
