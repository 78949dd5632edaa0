#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace platform {

// An opaque top-level window handle; 0 means no window.
using WindowId = std::uint64_t;

// One keyboard input record, laid out like the Windows one: a virtual-key
// code, flags 0 for key down or KeyUp for key up. A scan code of 0 lets the
// backend take the key's own, and the extended-key flag comes from the key
// table.
struct KeyboardInput
{
    static constexpr std::uint32_t KeyUp = 2;

    std::uint16_t virtualKey = 0;
    std::uint16_t scanCode = 0;
    std::uint32_t flags = 0;
    std::uint32_t time = 0;
    std::uintptr_t extraInfo = 0;
};

// The few desktop services the program needs, behind one interface with a
// Win32 and an X11 backend. Use an object from one thread only (the GUI
// thread); the X11 backend keeps one display connection per object.
class Desktop
{
public:
    virtual ~Desktop() = default;

    // The top-level window whose title is exactly titleUtf8, or 0.
    virtual WindowId findTopLevelWindow(const std::string& titleUtf8) = 0;
    // The window that has the keyboard focus (its top-level window), or 0.
    virtual WindowId foregroundWindow() = 0;

    // Raise the system timer resolution to 1 ms, and lower it again. The
    // object raises it at most once and lowers it only when it raised it
    // (also when it is destroyed), so ending without beginning is harmless.
    virtual void beginHighTimerResolution() = 0;
    virtual void endHighTimerResolution() = 0;

    // Inserts one keyboard event into the system's input stream; it reaches
    // whichever window has the keyboard focus. False when it could not be
    // sent (no display, a code that names no key, a virtual key without a
    // key on this keyboard).
    virtual bool sendKeyboardInput(const KeyboardInput& input) = 0;
};

// The backend of this build (Win32 on Windows, X11 elsewhere).
std::unique_ptr<Desktop> createDesktop();

// Posts the window message registered under messageName to every top-level
// window without waiting. On X11 this is a ClientMessage of the atom
// messageName, format 32, with data.l[0] = wParam and data.l[1] = lParam.
// False when it could not be posted (no display).
bool broadcastRegisteredMessage(const char* messageName, std::uint32_t wParam, std::int32_t lParam);

} // namespace platform
