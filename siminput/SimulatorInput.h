#pragma once

#include "platform/Desktop.h"
#include "telemetry/SdkNames.h"

#include <functional>
#include <string>

// Carries out the clients' chat-macro and key-press requests in the
// simulator. The main window owns the two flags that gate them (set by its
// once-a-second monitor) and hands them in with each request.
//
// Plain C++ (no Qt): the simulator's broadcast message and the developer
// trace come in as callables.
class SimulatorInput
{
public:
    // kind, first and second argument of the simulator's broadcast message.
    using Broadcast = std::function<void(int kind, int arg1, int arg2)>;
    // One line for the developer trace (not the window's log).
    using Trace = std::function<void(const std::string& line)>;

    // The chat command of the broadcast message and its mode that runs a
    // macro; the simulator has macros 0 to 14.
    static constexpr int chatCommandKind = static_cast<int>(telemetry::BroadcastKind::ChatCommand);
    static constexpr int runMacroMode = 0;
    static constexpr unsigned int lastMacroId = 14;

    // desktop must outlive this object; trace may be empty.
    SimulatorInput(platform::Desktop& desktop, Broadcast broadcast, Trace trace = {});

    // Runs chat macro id (zero-based) while the simulator is connected; any
    // other id is dropped.
    void runChatMacro(int id, bool iracingConnected) const;

    // Sends one broadcast command (pit service, camera, replay...) while the
    // simulator is connected, under the same rule as the chat macros.
    void sendCommand(int kind, int arg1, int arg2, bool iracingConnected) const;

    // Presses and releases the key whose low 16 bits are a Windows
    // virtual-key code, while the simulator's window is the foreground window.
    void pressKey(int key, bool iracingForeground) const;

private:
    bool simulatorHasFocus() const;
    void trace(const std::string& line) const;

    platform::Desktop& desktop_;
    Broadcast broadcast_;
    Trace trace_;
};
