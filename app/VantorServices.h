#pragma once

class NetworkInterfaceSource;
class SimulatorLink;
class UserPrompts;

namespace platform {
class Desktop;
}

// The outside world as the main window sees it. None is owned by the window;
// any left null is replaced by the real one, which the window then owns.
struct VantorServices
{
    SimulatorLink* simulatorLink = nullptr;
    platform::Desktop* desktop = nullptr;
    UserPrompts* prompts = nullptr;
    const NetworkInterfaceSource* networkInterfaces = nullptr;
};
