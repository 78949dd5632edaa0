#pragma once

#include "telemetry/SdkNames.h"
#include "tools/vantor-sim/EventLines.h"

#include <memory>
#include <string>

namespace vsim {

constexpr const char* SimulatorWindowTitle = telemetry::SimulatorWindowTitle;
constexpr const char* SimulatorWindowClass = "SimWinClass";
constexpr const char* BroadcastMessageName = telemetry::BroadcastMessageName;

// The simulator's top-level window: found by its title, it reports every
// broadcast message and every key that reaches it to the sink.
class SimWindow
{
public:
    virtual ~SimWindow() = default;

    // Handles everything that has arrived, waiting up to maxWaitMs for the
    // first event. False once the user has closed the window.
    virtual bool pump(int maxWaitMs) = 0;
};

// Opens the window with a line of text to show in it. Null with a reason
// when there is no display to open it on.
std::unique_ptr<SimWindow> openSimWindow(const std::string& infoText, LineSink sink,
                                         std::string& error);

// Called when the window system goes away for good (the display connection
// broke); the process ends right after the hook returns.
void setWindowSystemLostHook(void (*hook)());

} // namespace vsim
