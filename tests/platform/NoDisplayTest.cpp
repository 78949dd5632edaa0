// Without an X display the desktop finds nothing and sends nothing.
#include "platform/Desktop.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

TEST(DesktopWithoutDisplay, FindsNothingAndSendsNothing)
{
    ::unsetenv("DISPLAY");
    // DISPLAY has to be gone before this call, because the desktop is created and used here in the
    // same process.
    const auto desktop = platform::createDesktop();

    EXPECT_EQ(desktop->findTopLevelWindow("iRacing.com Simulator"), 0u);
    EXPECT_EQ(desktop->foregroundWindow(), 0u);
    // Nothing is compared for this pair: both calls only have to return normally without a
    // display.
    desktop->beginHighTimerResolution();
    desktop->endHighTimerResolution();

    platform::KeyboardInput press;
    press.virtualKey = 13;
    EXPECT_FALSE(desktop->sendKeyboardInput(press));
    platform::KeyboardInput release = press;
    release.flags = platform::KeyboardInput::KeyUp;
    EXPECT_FALSE(desktop->sendKeyboardInput(release));

    // Needs no desktop object, so it is checked on its own.
    EXPECT_FALSE(platform::broadcastRegisteredMessage("IRSDK_BROADCASTMSG", 8, 3));
}

} // namespace
