// The key-press handler with the real X11 desktop against a private X
// server: a key reaches the simulator's window only while it has the focus.
// gtest first: Xlib defines macros (None, Bool, Status) that clash with it.
#include <gtest/gtest.h>

#include "siminput/SimulatorInput.h"
#include "tests/platform/X11TestDisplay.h"

#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <algorithm>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

using testx11::TestDisplay;

using testx11::carries;
using testx11::expectKeyEvent;

class SimulatorInputX11 : public ::testing::Test
{
protected:
    void SetUp() override
    {
        x.setFocus(PointerRoot);
        x.movePointer(1200, 1000); // over no window of ours
        other = x.createWindow(x.root(), 400, 0, 200, 200);
        x.setWmName(other, "Terminal");
    }

    Window createSimulator()
    {
        const Window window = x.createWindow(x.root(), 0, 0, 200, 200);
        x.setWmName(window, SimulatorInput::simulatorWindowTitle);
        return window;
    }

    // Presses Escape straight through the desktop: the next key event in the
    // focused window must be this one if the handler sent nothing before it.
    void sendMarker()
    {
        platform::KeyboardInput input;
        input.virtualKey = 0x1B;
        ASSERT_TRUE(desktop->sendKeyboardInput(input));
        input.flags = platform::KeyboardInput::KeyUp;
        ASSERT_TRUE(desktop->sendKeyboardInput(input));
    }

    TestDisplay x;
    Window other = 0;
    std::unique_ptr<platform::Desktop> desktop = platform::createDesktop();
    std::vector<std::string> traces;
    SimulatorInput input{*desktop, [](int, int, int) {},
                         [this](const std::string& line) { traces.push_back(line); }};
};

struct KeyRow
{
    int key;
    KeySym keysym;
};

void PrintTo(const KeyRow& row, std::ostream* out)
{
    *out << "key " << row.key;
}

class FocusedSimulator : public SimulatorInputX11, public ::testing::WithParamInterface<KeyRow>
{
};

TEST_P(FocusedSimulator, ReceivesThePressAndTheRelease)
{
    const Window simulator = createSimulator();
    x.setFocus(simulator);

    input.pressKey(GetParam().key, true);

    expectKeyEvent(x, simulator, KeyPress, GetParam().keysym);
    expectKeyEvent(x, simulator, KeyRelease, GetParam().keysym);
    EXPECT_TRUE(traces.empty());
}

INSTANTIATE_TEST_SUITE_P(Keys, FocusedSimulator,
                         ::testing::Values(KeyRow{13, XK_Return}, KeyRow{65, XK_a},
                                           KeyRow{65536 + 13, XK_Return}));

TEST_F(SimulatorInputX11, NothingReachesAnotherFocusedWindow)
{
    createSimulator();
    x.setFocus(other);

    // The monitor's flag still says the simulator has the focus.
    input.pressKey(13, true);
    sendMarker();

    expectKeyEvent(x, other, KeyPress, XK_Escape);
    expectKeyEvent(x, other, KeyRelease, XK_Escape);
}

TEST_F(SimulatorInputX11, NothingIsSentWithoutASimulatorWindow)
{
    x.setFocus(other);

    input.pressKey(13, true);
    sendMarker();

    expectKeyEvent(x, other, KeyPress, XK_Escape);
    expectKeyEvent(x, other, KeyRelease, XK_Escape);
}

} // namespace
