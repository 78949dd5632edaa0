#pragma once

#include <X11/Xlib.h>

namespace platform {

// Collects the X protocol errors of one display connection while it lives,
// instead of letting Xlib's default handler end the process: windows of
// other programs may vanish between listing them and asking about them.
// Errors of other connections go on to the handler that was installed
// before. Not for nesting; use from one thread.
class XErrorTrap
{
public:
    explicit XErrorTrap(Display* display);
    ~XErrorTrap();

    XErrorTrap(const XErrorTrap&) = delete;
    XErrorTrap& operator=(const XErrorTrap&) = delete;

    // Waits for the server to answer every request sent so far, so that
    // their errors have arrived; true when there was none since the last call.
    bool syncAndCheck();

private:
    static int handleError(Display* display, XErrorEvent* error);

    Display* display_;
    XErrorHandler previous_;
    int errorCount_ = 0;
};

} // namespace platform
