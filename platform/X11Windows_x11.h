#pragma once

// Window queries shared by the X11 desktop and the X11 broadcast. Call them
// inside an XErrorTrap: any window may be destroyed by its owner meanwhile.
#include <X11/Xlib.h>

#include <optional>
#include <string>
#include <vector>

namespace platform::x11 {

struct Atoms
{
    Atom netClientList;
    Atom netActiveWindow;
    Atom netSupported;
    Atom netWmName;
    Atom utf8String;
};

Atoms internAtoms(Display* display);

// The window manager's list of client windows, when one publishes it.
std::optional<std::vector<Window>> clientList(Display* display, const Atoms& atoms);

// The top-level windows: the window manager's client list where there is
// one, else the children of the root window, topmost first.
std::vector<Window> topLevelWindows(Display* display, const Atoms& atoms);

// Whether the window's _NET_WM_NAME (UTF-8) or WM_NAME equals titleUtf8.
bool hasTitle(Display* display, const Atoms& atoms, Window window, const std::string& titleUtf8);

// The top-level window that holds the keyboard focus, or None: the window
// manager's _NET_ACTIVE_WINDOW where it supports it, else the X input focus
// walked up to its top-level window.
Window focusedTopLevelWindow(Display* display, const Atoms& atoms);

} // namespace platform::x11
