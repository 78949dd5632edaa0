#include "siminput/SimulatorInput.h"

#include <cstdint>
#include <utility>

SimulatorInput::SimulatorInput(platform::Desktop& desktop, Broadcast broadcast, Trace trace)
    : desktop_(desktop), broadcast_(std::move(broadcast)), trace_(std::move(trace))
{
}

void SimulatorInput::runChatMacro(int id, bool iracingConnected) const
{
    if (!iracingConnected)
        return;
    // Taken as unsigned, a negative id is out of range as well.
    if (static_cast<unsigned int>(id) > lastMacroId)
        return;
    sendCommand(chatCommandKind, runMacroMode, id, iracingConnected);
}

void SimulatorInput::sendCommand(int kind, int arg1, int arg2, bool iracingConnected) const
{
    if (iracingConnected && broadcast_)
        broadcast_(kind, arg1, arg2);
}

void SimulatorInput::pressKey(int key, bool iracingForeground) const
{
    if (!iracingForeground)
        return;
    // The flag can be up to a monitor period old: a synthesised key goes to
    // whichever window has the focus, so make sure it is still the simulator.
    if (!simulatorHasFocus())
        return;

    platform::KeyboardInput input;
    input.virtualKey = static_cast<std::uint16_t>(static_cast<unsigned int>(key) & 0xFFFFu);
    if (!desktop_.sendKeyboardInput(input)) {
        trace("Key " + std::to_string(key) + " dropped: virtual-key code " +
              std::to_string(input.virtualKey) + " cannot be sent on this desktop");
        return;
    }
    input.flags = platform::KeyboardInput::KeyUp;
    if (!desktop_.sendKeyboardInput(input))
        trace("Key " + std::to_string(key) + ": the key-up of virtual-key code " +
              std::to_string(input.virtualKey) + " could not be sent");
}

bool SimulatorInput::simulatorHasFocus() const
{
    const platform::WindowId simulator =
        desktop_.findTopLevelWindow(telemetry::SimulatorWindowTitle);
    return simulator != 0 && desktop_.foregroundWindow() == simulator;
}

void SimulatorInput::trace(const std::string& line) const
{
    if (trace_)
        trace_(line);
}
