#include "tools/vantor-sim/ProcessControl.h"

#include <atomic>

#include <windows.h>

#include <mmsystem.h>

namespace vsim {

namespace {

std::atomic<bool> stopFlag{false};
std::atomic<bool> stoppedFlag{false};

BOOL WINAPI onConsoleEvent(DWORD)
{
    stopFlag = true;
    // After a closed console the process ends when this returns; give the
    // loop time to clear the status bit first.
    for (int i = 0; i < 200 && !stoppedFlag; ++i)
        Sleep(10);
    return TRUE;
}

} // namespace

void installStopHandlers()
{
    SetConsoleCtrlHandler(onConsoleEvent, TRUE);
}

bool stopRequested()
{
    return stopFlag;
}

void requestStop()
{
    stopFlag = true;
}

void markStopped()
{
    stoppedFlag = true;
}

void beginFineTimer()
{
    timeBeginPeriod(1);
}

void endFineTimer()
{
    timeEndPeriod(1);
}

} // namespace vsim
