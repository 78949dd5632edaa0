// The link's command message as a top-level window of the simulator would
// receive it.
#include "simlink/SimulatorLink.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <vector>

namespace {

struct Received
{
    WPARAM wParam;
    LPARAM lParam;
};

UINT commandMessage = 0;
std::vector<Received> received;

LRESULT CALLBACK recordCommands(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (commandMessage != 0 && message == commandMessage)
        received.push_back({wParam, lParam});
    return DefWindowProcW(window, message, wParam, lParam);
}

// One window for the whole run: under Wine without a window manager,
// destroying a window takes seconds.
HWND simulatorWindow()
{
    static const HWND window = [] {
        WNDCLASSW windowClass{};
        windowClass.lpfnWndProc = recordCommands;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.lpszClassName = L"VantorSimlinkTestWindow";
        RegisterClassW(&windowClass);
        return CreateWindowExW(0, windowClass.lpszClassName, L"Simulator stand-in",
                               WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr, nullptr,
                               GetModuleHandleW(nullptr), nullptr);
    }();
    return window;
}

void drainMessages()
{
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageW(&message);
}

TEST(LinkBroadcastTest, SendsKindsUpTo13AndNothingAbove)
{
    commandMessage = RegisterWindowMessageW(L"IRSDK_BROADCASTMSG");
    ASSERT_NE(commandMessage, 0u);
    ASSERT_NE(simulatorWindow(), nullptr);
    drainMessages();
    received.clear();

    SimulatorLink link;        // commands need no open memory
    link.broadcast(8, 0, 3);   // chat macro 3
    link.broadcast(14, 0, 5);  // no command: not sent
    link.broadcast(-1, 0, 6);  // no command: not sent
    link.broadcast(12, 1, -7); // replay search session time
    link.broadcast(9, 2, 20);  // pit service: add 20 litres of fuel
    link.broadcast(13, 1, 0);  // video capture
    drainMessages();           // a window of this thread gets them at once

    ASSERT_EQ(received.size(), 4u);
    EXPECT_EQ(received[0].wParam, WPARAM{8});
    EXPECT_EQ(received[0].lParam, LPARAM{3});
    EXPECT_EQ(received[1].wParam, WPARAM{12 | (1u << 16)});
    EXPECT_EQ(static_cast<std::int32_t>(received[1].lParam), -7);
    EXPECT_EQ(received[2].wParam, WPARAM{9 | (2u << 16)});
    EXPECT_EQ(received[2].lParam, LPARAM{20});
    EXPECT_EQ(received[3].wParam, WPARAM{13 | (1u << 16)});
    EXPECT_EQ(received[3].lParam, LPARAM{0});
}

} // namespace
