/*
 * Signals and requestStop set one shared flag, which the main loop has to poll through
 * stopRequested. The handler does nothing but store to it, which is all a signal handler may do
 * without further care.
 */
#include "tools/vantor-sim/ProcessControl.h"

#include <csignal>

namespace vsim {

namespace {

volatile std::sig_atomic_t stopFlag = 0;

extern "C" void onStopSignal(int)
{
    stopFlag = 1;
}

} // namespace

void installStopHandlers()
{
    struct sigaction action
    {
    };
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0; // no restart: a waiting poll() returns at once
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
}

bool stopRequested()
{
    return stopFlag != 0;
}

void requestStop()
{
    stopFlag = 1;
}

void markStopped() {}
void beginFineTimer() {}
void endFineTimer() {}

} // namespace vsim
