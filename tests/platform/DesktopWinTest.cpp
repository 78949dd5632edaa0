// The Win32 desktop against windows of the test's own: window search,
// foreground, the registered broadcast message and SendInput.
#include <gtest/gtest.h>

#include "platform/Desktop.h"

#include <windows.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace {

const std::string simulatorTitle = "iRacing.com Simulator";
const wchar_t* const broadcastName = L"IRSDK_BROADCASTMSG";

struct Received
{
    HWND window;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

// What the test window's procedure saw, in order.
std::vector<Received> received;
UINT broadcastMessage = 0;

LRESULT CALLBACK recordingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_KEYDOWN || message == WM_KEYUP ||
        (broadcastMessage != 0 && message == broadcastMessage))
        received.push_back({window, message, wParam, lParam});
    return DefWindowProcW(window, message, wParam, lParam);
}

const wchar_t* windowClass()
{
    static const wchar_t* const name = [] {
        WNDCLASSW windowClass{};
        windowClass.lpfnWndProc = recordingProc;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.lpszClassName = L"VantorPlatformTestWindow";
        RegisterClassW(&windowClass);
        return windowClass.lpszClassName;
    }();
    return name;
}

// Handles this thread's messages until done() holds, for a few seconds at most.
bool pumpUntil(const std::function<bool()>& done)
{
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    for (;;) {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        if (done())
            return true;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            return false;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(left.count()), QS_ALLINPUT);
    }
}

platform::WindowId idOf(HWND window)
{
    return static_cast<platform::WindowId>(reinterpret_cast<std::uintptr_t>(window));
}

// Two visible top-level windows for the whole run. They are retitled per
// test rather than made anew: under Wine without a window manager each
// visible window takes seconds to destroy, waiting for a window-manager
// state that never comes.
struct TestWindows
{
    HWND simulator;
    HWND other;
};

HWND createVisibleWindow(int x)
{
    return CreateWindowExW(0, windowClass(), L"", WS_OVERLAPPEDWINDOW | WS_VISIBLE, x, 0, 300, 200,
                           nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
}

const TestWindows& testWindows()
{
    static const TestWindows windows{createVisibleWindow(0), createVisibleWindow(400)};
    return windows;
}

class Win32DesktopTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        broadcastMessage = RegisterWindowMessageW(broadcastName);
        simulator = testWindows().simulator;
        other = testWindows().other;
        ASSERT_NE(simulator, nullptr);
        ASSERT_NE(other, nullptr);
        SetWindowTextW(simulator, L"iRacing.com Simulator");
        SetWindowTextW(other, L"Terminal");
        pumpUntil([] { return true; });
        received.clear();
        desktop = platform::createDesktop();
    }

    void TearDown() override
    {
        SetWindowTextW(simulator, L"");
        SetWindowTextW(other, L"");
    }

    bool bringToForeground(HWND window)
    {
        SetForegroundWindow(window);
        return pumpUntil([window] { return GetForegroundWindow() == window; });
    }

    std::unique_ptr<platform::Desktop> desktop;
    HWND simulator = nullptr;
    HWND other = nullptr;
};

struct TitleRow
{
    const char* name;
    const wchar_t* windowTitle;
    std::string searched; // UTF-8
    bool found;
};

void PrintTo(const TitleRow& row, std::ostream* out)
{
    *out << row.name;
}

class WindowSearch : public Win32DesktopTest, public ::testing::WithParamInterface<TitleRow>
{
};

TEST_P(WindowSearch, FindsOnlyTheExactTitle)
{
    SetWindowTextW(simulator, GetParam().windowTitle);

    EXPECT_EQ(desktop->findTopLevelWindow(GetParam().searched),
              GetParam().found ? idOf(simulator) : 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Titles, WindowSearch,
    ::testing::Values(TitleRow{"Simulator", L"iRacing.com Simulator", simulatorTitle, true},
                      TitleRow{"NonAscii", L"P\u00e9rez \u2713", "P\xC3\xA9rez \xE2\x9C\x93", true},
                      TitleRow{"LongerTitle", L"iRacing.com Simulator - Replay", simulatorTitle,
                               false},
                      TitleRow{"ShorterTitle", L"iRacing.com", simulatorTitle, false},
                      TitleRow{"InvalidUtf8", L"P\u00e9rez", "P\xE9rez", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Win32DesktopTest, TheSimulatorBroughtToTheForegroundIsTheForegroundWindow)
{
    ASSERT_TRUE(bringToForeground(simulator));
    EXPECT_EQ(desktop->foregroundWindow(), idOf(simulator));
    EXPECT_EQ(desktop->findTopLevelWindow(simulatorTitle), desktop->foregroundWindow());

    ASSERT_TRUE(bringToForeground(other));
    EXPECT_EQ(desktop->foregroundWindow(), idOf(other));
}

struct BroadcastRow
{
    std::uint32_t wParam;
    std::int32_t lParam;
};

void PrintTo(const BroadcastRow& row, std::ostream* out)
{
    *out << "wParam " << row.wParam << " lParam " << row.lParam;
}

class Broadcast : public Win32DesktopTest, public ::testing::WithParamInterface<BroadcastRow>
{
};

TEST_P(Broadcast, ReachesEveryWindowThatRegisteredTheMessage)
{
    ASSERT_TRUE(platform::broadcastRegisteredMessage("IRSDK_BROADCASTMSG", GetParam().wParam,
                                                     GetParam().lParam));

    ASSERT_TRUE(pumpUntil([] { return received.size() >= 2; })) << received.size();
    std::set<HWND> receivers;
    for (const Received& message : received) {
        receivers.insert(message.window);
        EXPECT_EQ(message.message, broadcastMessage);
        EXPECT_EQ(message.wParam, static_cast<WPARAM>(GetParam().wParam));
        EXPECT_EQ(static_cast<std::int32_t>(message.lParam), GetParam().lParam);
    }
    EXPECT_EQ(received.size(), 2u);
    EXPECT_EQ(receivers, (std::set<HWND>{simulator, other}));
}

// Chat macro 3: kind 8 and first argument 0 in the first parameter, 3 as
// the second; then a first argument in the high half and a negative second.
INSTANTIATE_TEST_SUITE_P(Parameters, Broadcast,
                         ::testing::Values(BroadcastRow{8, 3}, BroadcastRow{8 | (14u << 16), 0},
                                           BroadcastRow{0xFFFF000Cu, -1}));

TEST_F(Win32DesktopTest, KeyInputReachesTheForegroundWindowAsKeyDownAndUp)
{
    ASSERT_TRUE(bringToForeground(simulator));
    SetFocus(simulator);

    platform::KeyboardInput press;
    press.virtualKey = VK_RETURN;
    platform::KeyboardInput release = press;
    release.flags = platform::KeyboardInput::KeyUp;
    ASSERT_TRUE(desktop->sendKeyboardInput(press));
    ASSERT_TRUE(desktop->sendKeyboardInput(release));

    ASSERT_TRUE(pumpUntil([] { return received.size() >= 2; })) << received.size();
    EXPECT_EQ(received[0].message, static_cast<UINT>(WM_KEYDOWN));
    EXPECT_EQ(received[0].wParam, static_cast<WPARAM>(VK_RETURN));
    EXPECT_EQ(received[1].message, static_cast<UINT>(WM_KEYUP));
    EXPECT_EQ(received[1].wParam, static_cast<WPARAM>(VK_RETURN));
}

TEST_F(Win32DesktopTest, TimerResolutionEndsWithoutHavingBegun)
{
    desktop->endHighTimerResolution();
    desktop->beginHighTimerResolution();
    desktop->beginHighTimerResolution();
    desktop->endHighTimerResolution();
    desktop->endHighTimerResolution();
}

} // namespace
