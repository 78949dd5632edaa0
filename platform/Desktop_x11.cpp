// The desktop services on X11: window search and focus through the window
// manager's hints (or the bare window tree), key presses through XTest.
#include "platform/Desktop.h"
#include "platform/VirtualKeys.h"
#include "platform/X11Windows_x11.h"
#include "platform/XErrorTrap_x11.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace platform {
namespace {

class X11Desktop final : public Desktop
{
public:
    X11Desktop() : display_(XOpenDisplay(nullptr))
    {
        if (!display_)
            return;
        atoms_ = x11::internAtoms(display_);
        int eventBase = 0, errorBase = 0, major = 0, minor = 0;
        hasXTest_ = XTestQueryExtension(display_, &eventBase, &errorBase, &major, &minor);
    }

    ~X11Desktop() override
    {
        if (display_)
            XCloseDisplay(display_);
    }

    X11Desktop(const X11Desktop&) = delete;
    X11Desktop& operator=(const X11Desktop&) = delete;

    WindowId findTopLevelWindow(const std::string& titleUtf8) override
    {
        if (!display_)
            return 0;
        XErrorTrap trap(display_);
        for (const Window window : x11::topLevelWindows(display_, atoms_)) {
            if (x11::hasTitle(display_, atoms_, window, titleUtf8))
                return window;
        }
        return 0;
    }

    WindowId foregroundWindow() override
    {
        if (!display_)
            return 0;
        XErrorTrap trap(display_);
        const Window window = x11::focusedTopLevelWindow(display_, atoms_);
        return trap.syncAndCheck() ? window : 0;
    }

    // X11 has no system timer resolution to change.
    void beginHighTimerResolution() override {}
    void endHighTimerResolution() override {}

    bool sendKeyboardInput(const KeyboardInput& input) override
    {
        if (!display_ || !hasXTest_)
            return false;
        takeKeyboardMappingChanges();
        const KeySym keysym = keysymForVirtualKey(input.virtualKey);
        if (keysym == NoSymbol)
            return false;
        const KeyCode keycode = XKeysymToKeycode(display_, keysym);
        if (keycode == 0)
            return false;
        const bool press = (input.flags & KeyboardInput::KeyUp) == 0;
        XErrorTrap trap(display_);
        const bool sent = XTestFakeKeyEvent(display_, keycode, press, CurrentTime);
        return trap.syncAndCheck() && sent;
    }

private:
    // This connection selects no events, but every client is told when the
    // keyboard mapping changes (a layout switch); without taking that in,
    // key symbols would be looked up in the old mapping.
    void takeKeyboardMappingChanges()
    {
        while (XPending(display_) > 0) {
            XEvent event;
            XNextEvent(display_, &event);
            if (event.type == MappingNotify)
                XRefreshKeyboardMapping(&event.xmapping);
        }
    }

    Display* display_;
    x11::Atoms atoms_{};
    bool hasXTest_ = false;
};

} // namespace

std::unique_ptr<Desktop> createDesktop()
{
    return std::make_unique<X11Desktop>();
}

} // namespace platform
