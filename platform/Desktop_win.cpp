// The desktop services on Windows: user32 window queries and input, and
// the multimedia timer resolution of winmm.
#include "platform/Desktop.h"
#include "platform/Utf16_win.h"
#include "platform/VirtualKeys.h"

#include <windows.h>
// After windows.h, which it builds on.
#include <mmsystem.h>

namespace platform {
namespace {

WindowId toWindowId(HWND window)
{
    return static_cast<WindowId>(reinterpret_cast<std::uintptr_t>(window));
}

// The navigation key that each keypad digit gives without Num Lock: the same
// key, so the same scan code.
constexpr UINT keypadNavigation[10] = {VK_INSERT, VK_END,   VK_DOWN, VK_NEXT, VK_LEFT,
                                       VK_CLEAR,  VK_RIGHT, VK_HOME, VK_UP,   VK_PRIOR};

// The key's scan code without its prefix, which goes in the extended flag.
WORD scanCodeOf(std::uint16_t virtualKey)
{
    UINT scanCode = MapVirtualKeyW(virtualKey, MAPVK_VK_TO_VSC);
    // Wine knows no scan code for the keypad digits.
    if (scanCode == 0 && virtualKey >= VK_NUMPAD0 && virtualKey <= VK_NUMPAD9)
        scanCode = MapVirtualKeyW(keypadNavigation[virtualKey - VK_NUMPAD0], MAPVK_VK_TO_VSC);
    return static_cast<WORD>(scanCode & 0xFFu);
}

class Win32Desktop final : public Desktop
{
public:
    Win32Desktop() = default;
    ~Win32Desktop() override { endHighTimerResolution(); }

    Win32Desktop(const Win32Desktop&) = delete;
    Win32Desktop& operator=(const Win32Desktop&) = delete;

    WindowId findTopLevelWindow(const std::string& titleUtf8) override
    {
        const std::optional<std::wstring> title = utf8ToUtf16(titleUtf8);
        if (!title)
            return 0;
        return toWindowId(FindWindowW(nullptr, title->c_str()));
    }

    WindowId foregroundWindow() override { return toWindowId(GetForegroundWindow()); }

    void beginHighTimerResolution() override
    {
        if (!timerRaised_)
            timerRaised_ = timeBeginPeriod(1) == TIMERR_NOERROR;
    }

    void endHighTimerResolution() override
    {
        // Each timeEndPeriod must match a timeBeginPeriod of this process.
        if (timerRaised_) {
            timeEndPeriod(1);
            timerRaised_ = false;
        }
    }

    bool sendKeyboardInput(const KeyboardInput& input) override
    {
        if (!isVirtualKey(input.virtualKey))
            return false;
        // Games that read the keyboard through DirectInput or raw input go
        // by the scan code and the extended bit, not the virtual key.
        INPUT record{};
        record.type = INPUT_KEYBOARD;
        record.ki.wVk = input.virtualKey;
        record.ki.wScan = input.scanCode != 0 ? input.scanCode : scanCodeOf(input.virtualKey);
        record.ki.dwFlags = input.flags;
        if (isExtendedVirtualKey(input.virtualKey))
            record.ki.dwFlags |= KEYEVENTF_EXTENDEDKEY;
        record.ki.time = input.time;
        record.ki.dwExtraInfo = static_cast<ULONG_PTR>(input.extraInfo);
        return SendInput(1, &record, sizeof(INPUT)) == 1;
    }

private:
    bool timerRaised_ = false;
};

} // namespace

std::unique_ptr<Desktop> createDesktop()
{
    return std::make_unique<Win32Desktop>();
}

} // namespace platform
