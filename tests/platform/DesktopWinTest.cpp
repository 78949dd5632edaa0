// The Win32 desktop against windows of the test's own: window search,
// foreground, the registered broadcast message and SendInput.
#include <gtest/gtest.h>

#include "platform/Desktop.h"
#include "siminput/SimulatorInput.h"

#include <windows.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace {

// The search takes UTF-8, while the window gets its title as a wide literal in SetUp; both spell
// the same text and have to change together.
const std::string simulatorTitle = "iRacing.com Simulator";
// Wide spelling of the name the Broadcast test passes as a narrow string. Windows hands out the
// same message number for the same name, so the two registrations meet in one number.
const wchar_t* const broadcastName = L"IRSDK_BROADCASTMSG";

// One message as the window procedure got it. The window is kept because both test windows share
// one procedure and one list, so the handle alone tells which of them was reached.
struct Received
{
    HWND window;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

// What the test window's procedure saw, in order.
std::vector<Received> received;
// Stays 0 until the first SetUp registers the name.
UINT broadcastMessage = 0;

// Covers presses and releases, plain and with Alt. The WM_CHAR that TranslateMessage adds for a
// character key is left out, so one keystroke leaves exactly two entries and the tests can count
// on that.
bool isKeyMessage(UINT message)
{
    return message == WM_KEYDOWN || message == WM_KEYUP || message == WM_SYSKEYDOWN ||
           message == WM_SYSKEYUP;
}

// Runs on the test's own thread, from the dispatch in pumpUntil or directly inside a call that
// sends to the window, such as SetWindowTextW. That is why the list needs no lock.
LRESULT CALLBACK recordingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (isKeyMessage(message)) {
        received.push_back({window, message, wParam, lParam});
        // Taken here: the default handling of Alt would open the window menu.
        return 0;
    }
    // The test for 0 matters because 0 is also WM_NULL: without it, a stray WM_NULL would be
    // recorded while no number is registered. The broadcast is only noted here and still gets the
    // default handling.
    if (broadcastMessage != 0 && message == broadcastMessage)
        received.push_back({window, message, wParam, lParam});
    return DefWindowProcW(window, message, wParam, lParam);
}

// Registers the class on the first call and hands back its name on later ones. Windows names a
// class once per process, so a second registration would fail. If registration itself fails,
// window creation returns null and SetUp stops the test.
const wchar_t* windowClass()
{
    static const wchar_t* const name = [] {
        WNDCLASSW windowClass{};
        windowClass.lpfnWndProc = recordingProc;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.lpszClassName = L"VantorPlatformTestWindow";
        RegisterClassW(&windowClass);
        // Points at a string literal, so it stays valid after the local structure is gone.
        return windowClass.lpszClassName;
    }();
    return name;
}

// Handles this thread's messages until done() holds, for a few seconds at most.
bool pumpUntil(const std::function<bool()>& done)
{
    using Clock = std::chrono::steady_clock;
    // One fixed end for the whole wait: a steady stream of messages cannot push it back, and a
    // steady clock does not jump when the system time is set.
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    for (;;) {
        MSG message;
        // The null window filter takes messages for both windows of this thread. The queue is
        // emptied before done() is asked, so a condition that is true from the start still handles
        // everything pending; SetUp relies on that.
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        if (done())
            return true;
        // The cast cuts towards zero, so with 0.4 ms left the count is 0 and the wait ends. A
        // negative count must not reach the wait below: -1 as a DWORD is INFINITE.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            return false;
        // With no handles to wait for, this sleeps until a new message arrives or the time is up.
        // After a timeout the loop drains the queue and asks done() once more before giving up.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(left.count()), QS_ALLINPUT);
    }
}

// A handle is a pointer, so it first becomes an integer of pointer width and then the type the
// desktop returns, which makes the two comparable.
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

// The empty title keeps a new window out of any title search until SetUp names it. Returns null on
// failure.
HWND createVisibleWindow(int x)
{
    return CreateWindowExW(0, windowClass(), L"", WS_OVERLAPPEDWINDOW | WS_VISIBLE, x, 0, 300, 200,
                           nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
}

// Created on the first call, on the thread that runs the tests. Windows delivers a window's
// messages only to the thread that created it, so all tests have to run and pump on that same
// thread.
const TestWindows& testWindows()
{
    static const TestWindows windows{createVisibleWindow(0), createVisibleWindow(400)};
    return windows;
}

// Each test gets a new desktop object and an empty record, but the same two windows. Whatever a
// test changes on them has to be set again in SetUp.
class Win32DesktopTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Must come before any broadcast, since recordingProc compares against this number.
        // Repeating it per test is harmless: the same name gives the same number.
        broadcastMessage = RegisterWindowMessageW(broadcastName);
        simulator = testWindows().simulator;
        other = testWindows().other;
        ASSERT_NE(simulator, nullptr);
        ASSERT_NE(other, nullptr);
        // Set anew for each test, because TearDown blanks both titles and the title search gives
        // this window others.
        SetWindowTextW(simulator, L"iRacing.com Simulator");
        SetWindowTextW(other, L"Terminal");
        // Handles messages left over from the test before, and only then is the record cleared. In
        // the reverse order a late key message would count towards the new test.
        pumpUntil([] { return true; });
        received.clear();
        desktop = platform::createDesktop();
    }

    void TearDown() override
    {
        // The windows outlive the test, so a title left on them could still be found by a later
        // search.
        SetWindowTextW(simulator, L"");
        SetWindowTextW(other, L"");
    }

    // The result of the request itself is not used; what counts is that the system reports the
    // window as foreground. Returns false if that has not happened when pumpUntil gives up.
    bool bringToForeground(HWND window)
    {
        SetForegroundWindow(window);
        return pumpUntil([window] { return GetForegroundWindow() == window; });
    }

    // The simulator's window in the foreground, with the keyboard focus.
    bool focusSimulator()
    {
        if (!bringToForeground(simulator))
            return false;
        // Key messages go to the focus window of the foreground thread, so being in the foreground
        // comes first and the focus is then set explicitly.
        SetFocus(simulator);
        return true;
    }

    std::unique_ptr<platform::Desktop> desktop;
    HWND simulator = nullptr;
    HWND other = nullptr;
};

struct TitleRow
{
    // Also becomes part of the test's name, so it has to be unique and made of letters, digits or
    // underscores.
    const char* name;
    const wchar_t* windowTitle;
    std::string searched; // UTF-8
    bool found;
};

// GoogleTest picks this up by argument type; without it a failure would show the row as raw bytes.
void PrintTo(const TitleRow& row, std::ostream* out)
{
    *out << row.name;
}

class WindowSearch : public Win32DesktopTest, public ::testing::WithParamInterface<TitleRow>
{
};

TEST_P(WindowSearch, FindsOnlyTheExactTitle)
{
    // Replaces the title from SetUp. The second window keeps "Terminal", so there is always a
    // visible window that must not match.
    SetWindowTextW(simulator, GetParam().windowTitle);

    // A search without a match gives 0, which no real window has as its id.
    EXPECT_EQ(desktop->findTopLevelWindow(GetParam().searched),
              GetParam().found ? idOf(simulator) : 0u);
}

// In NonAscii, U+00E9 is C3 A9 and U+2713 is E2 9C 93 in UTF-8. LongerTitle and ShorterTitle rule
// out a match on a common beginning, in both directions. In InvalidUtf8 the byte E9 opens a
// three-byte sequence but "r" follows, so the searched text is not UTF-8 and must match nothing,
// although E9 would be the right letter in Latin-1.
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
    // The two calls have to give the same id for one window, so that callers can compare them
    // directly.
    EXPECT_EQ(desktop->findTopLevelWindow(simulatorTitle), desktop->foregroundWindow());

    // Moving on to the second window shows that the answer is asked for each time and not kept
    // from the first call.
    ASSERT_TRUE(bringToForeground(other));
    EXPECT_EQ(desktop->foregroundWindow(), idOf(other));
}

struct BroadcastRow
{
    // Two 16-bit halves: 8 | (14u << 16) is 0x000E0008, with 8 in the low half and 14 in the high
    // half.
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

    // Waiting for at least two lets the pump stop early; the exact count is checked below, so a
    // surplus message already received still fails the test.
    ASSERT_TRUE(pumpUntil([] { return received.size() >= 2; })) << received.size();
    std::set<HWND> receivers;
    for (const Received& message : received) {
        receivers.insert(message.window);
        EXPECT_EQ(message.message, broadcastMessage);
        // Widening an unsigned value fills with zeros, so on 64-bit Windows 0xFFFF000C must not
        // arrive sign-extended.
        EXPECT_EQ(message.wParam, static_cast<WPARAM>(GetParam().wParam));
        // Only the low 32 bits are compared, so -1 passes whether it was widened with ones or with
        // zeros.
        EXPECT_EQ(static_cast<std::int32_t>(message.lParam), GetParam().lParam);
    }
    EXPECT_EQ(received.size(), 2u);
    // Two messages to the same window would satisfy the count but leave one entry in this set.
    EXPECT_EQ(receivers, (std::set<HWND>{simulator, other}));
}

// Chat macro 3: kind 8 and first argument 0 in the first parameter, 3 as
// the second; then a first argument in the high half and a negative second.
INSTANTIATE_TEST_SUITE_P(Parameters, Broadcast,
                         ::testing::Values(BroadcastRow{8, 3}, BroadcastRow{8 | (14u << 16), 0},
                                           BroadcastRow{0xFFFF000Cu, -1}));

TEST_F(Win32DesktopTest, KeyInputReachesTheForegroundWindowAsKeyDownAndUp)
{
    ASSERT_TRUE(focusSimulator());

    platform::KeyboardInput press;
    press.virtualKey = VK_RETURN;
    platform::KeyboardInput release = press;
    release.flags = platform::KeyboardInput::KeyUp;
    ASSERT_TRUE(desktop->sendKeyboardInput(press));
    // The release is needed beyond this test: a key left down would stay down in the system's key
    // state.
    ASSERT_TRUE(desktop->sendKeyboardInput(release));

    // Entries are in order of arrival, so the press must be at index 0 and the release at index 1.
    ASSERT_TRUE(pumpUntil([] { return received.size() >= 2; })) << received.size();
    EXPECT_EQ(received[0].message, static_cast<UINT>(WM_KEYDOWN));
    EXPECT_EQ(received[0].wParam, static_cast<WPARAM>(VK_RETURN));
    EXPECT_EQ(received[1].message, static_cast<UINT>(WM_KEYUP));
    EXPECT_EQ(received[1].wParam, static_cast<WPARAM>(VK_RETURN));
}

// What a key message's lParam says about the key: bits 16 to 23 the scan
// code, bit 24 the extended (E0) key, bit 31 set on release.
unsigned int scanCodeIn(LPARAM lParam)
{
    // The release of right Control, for example, has lParam 0xC11D0001: shifted by 16 it is
    // 0xC11D, and the mask leaves 0x1D. The unsigned type makes the shift bring in zeros even when
    // bit 31 is set.
    return (static_cast<unsigned long>(lParam) >> 16) & 0xFFu;
}

bool extendedIn(LPARAM lParam)
{
    // With 0xC11D0001 the shift gives 0xC1, whose lowest bit is 1: an extended key.
    return (static_cast<unsigned long>(lParam) >> 24) & 1u;
}

bool releasedIn(LPARAM lParam)
{
    return (static_cast<unsigned long>(lParam) >> 31) & 1u;
}

struct ScanRow
{
    const char* name;
    std::uint16_t virtualKey;
    WPARAM messageKey; // the code in wParam: the side-neutral one for modifiers
    unsigned int scanCode; // set 1, US layout, without the E0 prefix
    bool extended;
    bool systemKey; // Alt comes as WM_SYSKEYDOWN / WM_SYSKEYUP
};

void PrintTo(const ScanRow& row, std::ostream* out)
{
    *out << row.name;
}

class KeyScanCodes : public Win32DesktopTest, public ::testing::WithParamInterface<ScanRow>
{
};

TEST_P(KeyScanCodes, ArriveWithTheKeysScanCodeAndExtendedBit)
{
    const ScanRow& row = GetParam();
    ASSERT_TRUE(focusSimulator());

    platform::KeyboardInput press;
    press.virtualKey = row.virtualKey;
    platform::KeyboardInput release = press;
    release.flags = platform::KeyboardInput::KeyUp;
    ASSERT_TRUE(desktop->sendKeyboardInput(press));
    ASSERT_TRUE(desktop->sendKeyboardInput(release));

    ASSERT_TRUE(pumpUntil([] { return received.size() >= 2; })) << received.size();
    // Fatal, because the loop below takes the first entry as the press and any other as the
    // release.
    ASSERT_EQ(received.size(), 2u);
    const UINT down = row.systemKey ? WM_SYSKEYDOWN : WM_KEYDOWN;
    const UINT up = row.systemKey ? WM_SYSKEYUP : WM_KEYUP;
    for (const Received& message : received) {
        // Compares addresses, which works only because the loop binds by reference; a copy would
        // never be the front element.
        const bool isDown = &message == &received.front();
        SCOPED_TRACE(isDown ? "key down" : "key up");
        EXPECT_EQ(message.window, simulator);
        EXPECT_EQ(message.message, isDown ? down : up);
        // For a modifier this no longer tells the side. Right Control arrives as VK_CONTROL and
        // differs from the left one only in the extended bit; the two Shift keys differ in scan
        // code, 0x2A and 0x36.
        EXPECT_EQ(message.wParam, row.messageKey);
        EXPECT_EQ(scanCodeIn(message.lParam), row.scanCode);
        EXPECT_EQ(extendedIn(message.lParam), row.extended);
        EXPECT_EQ(releasedIn(message.lParam), !isDown);
    }
}

// Several rows share a scan code and are told apart by the extended bit alone: Numpad8 and Up are
// both 0x48, Numpad0 and Insert both 0x52, NumpadDecimal and Delete both 0x53. Sending the scan
// code without that bit would turn arrow keys into numpad keys.
INSTANTIATE_TEST_SUITE_P(
    Keys, KeyScanCodes,
    ::testing::Values(
        ScanRow{"Return", VK_RETURN, VK_RETURN, 0x1C, false, false},
        ScanRow{"LetterA", 'A', 'A', 0x1E, false, false},
        ScanRow{"Digit7", '7', '7', 0x08, false, false},
        ScanRow{"F1", VK_F1, VK_F1, 0x3B, false, false},
        ScanRow{"Space", VK_SPACE, VK_SPACE, 0x39, false, false},
        ScanRow{"Escape", VK_ESCAPE, VK_ESCAPE, 0x01, false, false},
        ScanRow{"Numpad0", VK_NUMPAD0, VK_NUMPAD0, 0x52, false, false},
        ScanRow{"Numpad1", VK_NUMPAD1, VK_NUMPAD1, 0x4F, false, false},
        ScanRow{"Numpad5", VK_NUMPAD5, VK_NUMPAD5, 0x4C, false, false},
        ScanRow{"Numpad8", VK_NUMPAD8, VK_NUMPAD8, 0x48, false, false},
        ScanRow{"Numpad9", VK_NUMPAD9, VK_NUMPAD9, 0x49, false, false},
        ScanRow{"NumpadDecimal", VK_DECIMAL, VK_DECIMAL, 0x53, false, false},
        ScanRow{"NumpadAdd", VK_ADD, VK_ADD, 0x4E, false, false},
        ScanRow{"NumpadSubtract", VK_SUBTRACT, VK_SUBTRACT, 0x4A, false, false},
        ScanRow{"Clear", VK_CLEAR, VK_CLEAR, 0x4C, false, false},
        ScanRow{"F12", VK_F12, VK_F12, 0x58, false, false},
        ScanRow{"Semicolon", VK_OEM_1, VK_OEM_1, 0x27, false, false},
        ScanRow{"Backspace", VK_BACK, VK_BACK, 0x0E, false, false},
        ScanRow{"Tab", VK_TAB, VK_TAB, 0x0F, false, false},
        ScanRow{"ScrollLock", VK_SCROLL, VK_SCROLL, 0x46, false, false},
        ScanRow{"NumpadMultiply", VK_MULTIPLY, VK_MULTIPLY, 0x37, false, false},
        ScanRow{"Left", VK_LEFT, VK_LEFT, 0x4B, true, false},
        ScanRow{"Up", VK_UP, VK_UP, 0x48, true, false},
        ScanRow{"Right", VK_RIGHT, VK_RIGHT, 0x4D, true, false},
        ScanRow{"Down", VK_DOWN, VK_DOWN, 0x50, true, false},
        ScanRow{"Insert", VK_INSERT, VK_INSERT, 0x52, true, false},
        ScanRow{"Delete", VK_DELETE, VK_DELETE, 0x53, true, false},
        ScanRow{"Home", VK_HOME, VK_HOME, 0x47, true, false},
        ScanRow{"End", VK_END, VK_END, 0x4F, true, false},
        ScanRow{"PageUp", VK_PRIOR, VK_PRIOR, 0x49, true, false},
        ScanRow{"PageDown", VK_NEXT, VK_NEXT, 0x51, true, false},
        ScanRow{"NumpadDivide", VK_DIVIDE, VK_DIVIDE, 0x35, true, false},
        ScanRow{"NumLock", VK_NUMLOCK, VK_NUMLOCK, 0x45, true, false},
        ScanRow{"LeftWindows", VK_LWIN, VK_LWIN, 0x5B, true, false},
        ScanRow{"RightWindows", VK_RWIN, VK_RWIN, 0x5C, true, false},
        ScanRow{"Apps", VK_APPS, VK_APPS, 0x5D, true, false},
        ScanRow{"Control", VK_CONTROL, VK_CONTROL, 0x1D, false, false},
        ScanRow{"LeftControl", VK_LCONTROL, VK_CONTROL, 0x1D, false, false},
        ScanRow{"RightControl", VK_RCONTROL, VK_CONTROL, 0x1D, true, false},
        ScanRow{"LeftShift", VK_LSHIFT, VK_SHIFT, 0x2A, false, false},
        ScanRow{"RightShift", VK_RSHIFT, VK_SHIFT, 0x36, false, false},
        ScanRow{"LeftAlt", VK_LMENU, VK_MENU, 0x38, false, true},
        ScanRow{"RightAlt", VK_RMENU, VK_MENU, 0x38, true, true}),
    [](const auto& info) { return std::string(info.param.name); });

struct NonKeyRow
{
    const char* name;
    // Wider than the 16-bit virtual-key code, which the LowWordZero row needs: 65536 is 0x10000,
    // so its low 16 bits are 0.
    int key; // as a client asks for it
};

void PrintTo(const NonKeyRow& row, std::ostream* out)
{
    *out << row.name;
}

class NonKeys : public Win32DesktopTest, public ::testing::WithParamInterface<NonKeyRow>
{
};

TEST_P(NonKeys, AreDroppedWithATraceAndNeverArrive)
{
    const NonKeyRow& row = GetParam();
    ASSERT_TRUE(focusSimulator());
    std::vector<std::string> traces;
    // The callback writes to traces by reference, so traces is declared first and outlives the
    // input object.
    const SimulatorInput input(*desktop, {}, [&traces](const std::string& line) {
        traces.push_back(line);
    });

    input.pressKey(row.key, true);
    // A key after it: once it is in, anything sent before it is in as well.
    input.pressKey(VK_F24, true);

    // The two messages awaited are the press and release of F24; the dropped key must add none.
    ASSERT_TRUE(pumpUntil([] { return received.size() >= 2; })) << received.size();
    ASSERT_EQ(received.size(), 2u);
    for (const Received& message : received)
        EXPECT_EQ(message.wParam, static_cast<WPARAM>(VK_F24));
    // The trace names the full request and its low 16 bits: for 65536 it reads "Key 65536 dropped:
    // virtual-key code 0 cannot be sent on this desktop".
    const unsigned int code = static_cast<unsigned int>(row.key) & 0xFFFFu;
    // Comparing the whole list also shows that F24 left no trace and that the drop was reported
    // once.
    EXPECT_EQ(traces, (std::vector<std::string>{
                          "Key " + std::to_string(row.key) + " dropped: virtual-key code " +
                          std::to_string(code) + " cannot be sent on this desktop"}));
}

// No key, undefined and reserved codes, the mouse buttons, a code beyond
// the runs, and a request whose low word is 0.
INSTANTIATE_TEST_SUITE_P(Codes, NonKeys,
                         ::testing::Values(NonKeyRow{"Zero", 0}, NonKeyRow{"Undefined07", 0x07},
                                           NonKeyRow{"Reserved0A", 0x0A},
                                           NonKeyRow{"ReservedFF", 0xFF},
                                           NonKeyRow{"LeftMouseButton", 0x01},
                                           NonKeyRow{"Help", 0x2F}, NonKeyRow{"Above88", 0x88},
                                           NonKeyRow{"LowWordZero", 65536}),
                         [](const auto& info) { return std::string(info.param.name); });

// Has no expectations of its own: it passes if the calls return, with an end before any begin and
// then two begins matched by two ends.
TEST_F(Win32DesktopTest, TimerResolutionEndsWithoutHavingBegun)
{
    desktop->endHighTimerResolution();
    desktop->beginHighTimerResolution();
    desktop->beginHighTimerResolution();
    desktop->endHighTimerResolution();
    desktop->endHighTimerResolution();
}

} // namespace
