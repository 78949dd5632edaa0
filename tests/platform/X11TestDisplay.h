#pragma once

// The test's own X connection, made with raw Xlib: it plays the simulator's
// window, other programs' windows and, where a case needs one, the window
// manager's hints on the root window.
#include <X11/Xlib.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace testx11 {

class TestDisplay
{
public:
    TestDisplay();
    ~TestDisplay();

    TestDisplay(const TestDisplay&) = delete;
    TestDisplay& operator=(const TestDisplay&) = delete;

    Display* display() const { return display_; }
    Window root() const { return DefaultRootWindow(display_); }
    Atom atom(const char* name) const { return XInternAtom(display_, name, False); }

    // A mapped window that reports key, structure and client messages.
    Window createWindow(Window parent, int x, int y, unsigned int width, unsigned int height);
    // WM_NAME as Latin-1 (type STRING) bytes, and _NET_WM_NAME as UTF-8.
    void setWmName(Window window, const std::string& latin1);
    void setNetWmName(Window window, const std::string& utf8);

    // The window manager's hints on the root window.
    void setWindowList(const char* property, const std::vector<Window>& windows);
    void setAtomList(const char* property, const std::vector<Atom>& atoms);
    void removeRootProperty(const char* property);

    void setFocus(Window window);
    void movePointer(int x, int y);

    // Waits for the server, then for the next event that matches, up to a
    // few seconds; events that do not match are dropped.
    std::optional<XEvent> nextEvent(const std::function<bool(const XEvent&)>& matches);
    // Waits for the next key press or release.
    std::optional<XEvent> nextKeyEvent();

    void sync() { XSync(display_, False); }

private:
    Display* display_;
};

// The key symbols that a key code carries in the current keyboard mapping.
std::vector<KeySym> keysymsOf(Display* display, KeyCode keycode);
// Whether keycode carries keysym.
bool carries(Display* display, unsigned int keycode, KeySym keysym);

// Expects the next key event to be a press (or release) in window of a key
// carrying keysym.
void expectKeyEvent(TestDisplay& x, Window window, int type, KeySym keysym);

} // namespace testx11
