#pragma once

#include "platform/Desktop.h"

#include <set>
#include <string>
#include <vector>

// A desktop that plays a scripted scene and records every call in order, so
// that a test sees what was asked and what was sent, and when.
class FakeDesktop : public platform::Desktop
{
public:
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
    std::string simulatorTitle;
    platform::WindowId foreground = 0;
    std::set<std::uint16_t> unsendableKeys;
    bool keyUpFails = false;

    std::vector<Call> calls;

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
    void beginHighTimerResolution() override {}
    void endHighTimerResolution() override {}
    bool sendKeyboardInput(const platform::KeyboardInput& input) override
    {
        calls.push_back({Call::SendInput, {}, input});
        if (input.flags == platform::KeyboardInput::KeyUp && keyUpFails)
            return false;
        return unsendableKeys.count(input.virtualKey) == 0;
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
