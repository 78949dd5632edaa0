// gtest first: Xlib defines macros (None, Bool) that clash with its names.
#include <gtest/gtest.h>

#include "tests/platform/X11TestDisplay.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <poll.h>

#include <algorithm>

#include <chrono>
#include <stdexcept>

namespace testx11 {

// A null name makes Xlib take the display from the DISPLAY environment variable. A constructor
// that throws is not followed by its destructor, so XCloseDisplay is not reached with a null
// display.
TestDisplay::TestDisplay() : display_(XOpenDisplay(nullptr))
{
    if (!display_)
        throw std::runtime_error("no X display for the test");
}

TestDisplay::~TestDisplay()
{
    XCloseDisplay(display_);
}

Window TestDisplay::createWindow(Window parent, int x, int y, unsigned int width,
                                 unsigned int height)
{
    XSetWindowAttributes attributes{};
    attributes.event_mask = KeyPressMask | KeyReleaseMask | StructureNotifyMask;
    // The two CopyFromParent values take depth and visual from the parent, and the border is 0
    // wide. CWEventMask must name the field set above, or the server ignores it.
    const Window window = XCreateWindow(display_, parent, x, y, width, height, 0, CopyFromParent,
                                        InputOutput, CopyFromParent, CWEventMask, &attributes);
    XMapWindow(display_, window);
    sync();
    return window;
}

void TestDisplay::setWmName(Window window, const std::string& latin1)
{
    // With format 8 the length counts bytes, and no terminating NUL is sent. The bytes go out
    // unconverted, so the caller must pass Latin-1.
    XChangeProperty(display_, window, XA_WM_NAME, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(latin1.data()),
                    static_cast<int>(latin1.size()));
    sync();
}

void TestDisplay::setNetWmName(Window window, const std::string& utf8)
{
    XChangeProperty(display_, window, atom("_NET_WM_NAME"), atom("UTF8_STRING"), 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(utf8.data()),
                    static_cast<int>(utf8.size()));
    sync();
}

void TestDisplay::setWindowList(const char* property, const std::vector<Window>& windows)
{
    // Xlib takes 32-bit items as longs.
    std::vector<long> items(windows.begin(), windows.end());
    // With format 32 the length counts items, not bytes: three windows give 3, though the vector
    // of longs takes 24 bytes where a long has 8.
    XChangeProperty(display_, root(), atom(property), XA_WINDOW, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(items.data()),
                    static_cast<int>(items.size()));
    sync();
}

void TestDisplay::setAtomList(const char* property, const std::vector<Atom>& atoms)
{
    // Copied into longs for the same reason as in setWindowList. An empty list still leaves the
    // property in place with no items, which differs from removeRootProperty.
    std::vector<long> items(atoms.begin(), atoms.end());
    XChangeProperty(display_, root(), atom(property), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(items.data()),
                    static_cast<int>(items.size()));
    sync();
}

void TestDisplay::removeRootProperty(const char* property)
{
    XDeleteProperty(display_, root(), atom(property));
    sync();
}

void TestDisplay::setFocus(Window window)
{
    // The server answers BadMatch for a window that is not viewable, so the window has to be
    // mapped first, as createWindow asks for.
    XSetInputFocus(display_, window, RevertToPointerRoot, CurrentTime);
    sync();
}

void TestDisplay::movePointer(int x, int y)
{
    // With no source window and the root as destination, x and y are absolute root coordinates,
    // not a relative move.
    XWarpPointer(display_, None, root(), 0, 0, 0, 0, x, y);
    sync();
}

std::optional<XEvent> TestDisplay::nextEvent(const std::function<bool(const XEvent&)>& matches)
{
    using Clock = std::chrono::steady_clock;
    // One deadline covers the whole call, so a stream of events that do not match cannot prolong
    // the wait.
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    sync();
    for (;;) {
        // The queue is emptied before the poll below: events that Xlib has already read no longer
        // make the socket readable, and poll would sleep on them.
        while (XPending(display_) > 0) {
            XEvent event;
            XNextEvent(display_, &event);
            // Xlib keeps its own copy of the keyboard mapping, which goes stale on this event
            // unless refreshed. This happens even when the caller's predicate drops the event.
            if (event.type == MappingNotify)
                XRefreshKeyboardMapping(&event.xmapping);
            if (matches(event))
                return event;
        }
        // The cast cuts to whole milliseconds, so 0.4 ms left counts as 0 and ends the wait. Poll
        // thus gets a positive timeout, not a negative one, which would wait without end.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            return std::nullopt;
        pollfd connection{ConnectionNumber(display_), POLLIN, 0};
        poll(&connection, 1, static_cast<int>(left.count()));
    }
}

std::optional<XEvent> TestDisplay::nextKeyEvent()
{
    return nextEvent(
        [](const XEvent& event) { return event.type == KeyPress || event.type == KeyRelease; });
}

std::vector<KeySym> keysymsOf(Display* display, KeyCode keycode)
{
    int perCode = 0;
    // The array holds perCode symbols for the one key code, with NoSymbol in the unused places. It
    // belongs to the caller, hence the copy and the XFree.
    KeySym* map = XGetKeyboardMapping(display, keycode, 1, &perCode);
    if (!map)
        return {};
    std::vector<KeySym> keysyms(map, map + perCode);
    XFree(map);
    return keysyms;
}

bool carries(Display* display, unsigned int keycode, KeySym keysym)
{
    const auto keysyms = keysymsOf(display, static_cast<KeyCode>(keycode));
    return std::find(keysyms.begin(), keysyms.end(), keysym) != keysyms.end();
}

void expectKeyEvent(TestDisplay& x, Window window, int type, KeySym keysym)
{
    const auto event = x.nextKeyEvent();
    // ASSERT_TRUE returns from this helper only. The calling test goes on after a missing event,
    // with the failure recorded.
    ASSERT_TRUE(event) << "no key event for keysym 0x" << std::hex << keysym;
    EXPECT_EQ(event->type, type);
    EXPECT_EQ(event->xkey.window, window);
    EXPECT_TRUE(carries(x.display(), event->xkey.keycode, keysym))
        << "keycode " << event->xkey.keycode << " lacks keysym 0x" << std::hex << keysym;
}

} // namespace testx11
