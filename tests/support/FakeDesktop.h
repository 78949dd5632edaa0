#pragma once

#include "platform/Desktop.h"
#include "telemetry/SdkNames.h"

#include <set>
#include <string>
#include <vector>

// A desktop that plays a scripted scene and records every call in order, so
// that a test sees what was asked and what was sent, and when. Plain C++,
// for the Qt-free tests as for the window's.
class FakeDesktop : public platform::Desktop
{
public:
    static constexpr platform::WindowId SimulatorWindow = 0x2a;
    static constexpr platform::WindowId OtherWindow = 0x99;

    struct Call
    {
        enum Kind
        {
            FindWindow,
            ForegroundWindow,
            SendInput
        } kind;
        std::string title;             // FindWindow
        platform::KeyboardInput input; // SendInput
    };

    // The scene: the window found by each title (0 for none), the foreground
    // window, and the virtual keys that this keyboard cannot send.
    platform::WindowId simulatorWindow = 0;
    std::string simulatorTitle = telemetry::SimulatorWindowTitle;
    platform::WindowId foreground = 0;
    std::set<std::uint16_t> unsendableKeys;
    bool keyUpFails = false;

    std::vector<Call> calls;
    int highResolutionBegun = 0;
    int highResolutionEnded = 0;

    // The simulator's window there, in front or behind another; or gone.
    void showSimulator(bool inFront)
    {
        simulatorWindow = SimulatorWindow;
        foreground = inFront ? SimulatorWindow : OtherWindow;
    }
    void hideSimulator()
    {
        simulatorWindow = 0;
        foreground = OtherWindow;
    }

    platform::WindowId findTopLevelWindow(const std::string& titleUtf8) override
    {
        calls.push_back({Call::FindWindow, titleUtf8, {}});
        return titleUtf8 == simulatorTitle ? simulatorWindow : 0;
    }
    platform::WindowId foregroundWindow() override
    {
        calls.push_back({Call::ForegroundWindow, {}, {}});
        return foreground;
    }
    void beginHighTimerResolution() override { ++highResolutionBegun; }
    void endHighTimerResolution() override { ++highResolutionEnded; }
    bool sendKeyboardInput(const platform::KeyboardInput& input) override
    {
        calls.push_back({Call::SendInput, {}, input});
        if (input.flags == platform::KeyboardInput::KeyUp && keyUpFails)
            return false;
        return unsendableKeys.count(input.virtualKey) == 0;
    }

    std::vector<std::string> searchedTitles() const
    {
        std::vector<std::string> titles;
        for (const Call& call : calls)
            if (call.kind == Call::FindWindow)
                titles.push_back(call.title);
        return titles;
    }
    std::vector<platform::KeyboardInput> sentInputs() const
    {
        std::vector<platform::KeyboardInput> inputs;
        for (const Call& call : calls)
            if (call.kind == Call::SendInput)
                inputs.push_back(call.input);
        return inputs;
    }
};
