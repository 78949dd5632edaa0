// The registered broadcast message on X11: a ClientMessage sent to every
// top-level window, the counterpart of a message to all top-level windows.
#include "platform/Desktop.h"
#include "platform/X11Windows_x11.h"
#include "platform/XErrorTrap_x11.h"

#include <X11/Xlib.h>

namespace platform {

bool broadcastRegisteredMessage(const char* messageName, std::uint32_t wParam, std::int32_t lParam)
{
    if (!messageName || !*messageName)
        return false;
    // Rare enough (a chat macro now and then) for a connection of its own.
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    {
        XErrorTrap trap(display);
        const x11::Atoms atoms = x11::internAtoms(display);
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.display = display;
        event.xclient.message_type = XInternAtom(display, messageName, False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long>(wParam);
        event.xclient.data.l[1] = static_cast<long>(lParam);
        // No event mask: each event goes to the client that created the window.
        for (const Window window : x11::topLevelWindows(display, atoms)) {
            event.xclient.window = window;
            XSendEvent(display, window, False, NoEventMask, &event);
        }
        // A window closed meanwhile is no failure of the broadcast.
        trap.syncAndCheck();
    }
    XCloseDisplay(display);
    return true;
}

} // namespace platform
