/*
 * Replaces Xlib's process-wide error handler for the trap's lifetime and counts the errors of one
 * display. The handler is a static function without an object, so it finds its trap through
 * activeTrap.
 */
#include "platform/XErrorTrap_x11.h"

namespace platform {
namespace {
XErrorTrap* activeTrap = nullptr;
} // namespace

XErrorTrap::XErrorTrap(Display* display) : display_(display)
{
    // Errors of requests sent before the trap belong to whoever sent them.
    XSync(display_, False);
    previous_ = XSetErrorHandler(&XErrorTrap::handleError);
    activeTrap = this;
}

XErrorTrap::~XErrorTrap()
{
    // Errors of requests still under way must arrive before the old handler returns, or they would
    // go to it.
    XSync(display_, False);
    XSetErrorHandler(previous_);
    activeTrap = nullptr;
}

bool XErrorTrap::syncAndCheck()
{
    XSync(display_, False);
    const bool clean = errorCount_ == 0;
    errorCount_ = 0;
    return clean;
}

int XErrorTrap::handleError(Display* display, XErrorEvent* error)
{
    if (activeTrap && display == activeTrap->display_) {
        ++activeTrap->errorCount_;
        return 0;
    }
    XErrorHandler next = activeTrap ? activeTrap->previous_ : nullptr;
    return next ? next(display, error) : 0;
}

} // namespace platform
