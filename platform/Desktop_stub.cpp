// Placeholder backend until the Win32 and X11 backends exist.
#include "Desktop.h"

namespace platform {
namespace {
// Each query answers 0 or false, the values the interface gives for no window and for a key event
// not sent, so callers get a usable object instead of a null pointer.
class NullDesktop final : public Desktop
{
public:
    WindowId findTopLevelWindow(const std::string&) override { return 0; }
    WindowId foregroundWindow() override { return 0; }
    void beginHighTimerResolution() override {}
    void endHighTimerResolution() override {}
    bool sendKeyboardInput(const KeyboardInput&) override { return false; }
};
} // namespace

std::unique_ptr<Desktop> createDesktop() { return std::make_unique<NullDesktop>(); }

bool broadcastRegisteredMessage(const char*, std::uint32_t, std::int32_t) { return false; }
} // namespace platform
