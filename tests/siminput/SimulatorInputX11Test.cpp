// The key-press handler with the real X11 desktop against a private X
// server: a key reaches the simulator's window only while it has the focus.
// The pit commands, from their text to the broadcast's ClientMessage.
// gtest first: Xlib defines macros (None, Bool, Status) that clash with it.
#include <gtest/gtest.h>

#include "siminput/SimulatorCommand.h"
#include "siminput/SimulatorInput.h"
#include "telemetry/SdkNames.h"
#include "simlink/BroadcastMessage.h"
#include "simlink/SimulatorLink.h"
#include "tests/platform/X11TestDisplay.h"

#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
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
        x.setWmName(window, telemetry::SimulatorWindowTitle);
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

// --- Pit commands -----------------------------------------------------------

struct PitRow
{
    const char* text;
    std::optional<int> mode; // nothing: the text is refused and nothing is sent
    int value;
};

void PrintTo(const PitRow& row, std::ostream* out)
{
    *out << '"' << row.text << '"';
}

class PitCommandX11 : public SimulatorInputX11, public ::testing::WithParamInterface<PitRow>
{
protected:
    // The broadcast messages that reach window, up to and with the marker.
    std::vector<XClientMessageEvent> messagesUntilMarker(Window window)
    {
        std::vector<XClientMessageEvent> seen;
        const Atom type = x.atom(telemetry::BroadcastMessageName);
        while (seen.size() < 3) {
            const auto event = x.nextEvent([&](const XEvent& e) {
                return e.type == ClientMessage && e.xclient.window == window &&
                       e.xclient.message_type == type;
            });
            if (!event)
                break;
            seen.push_back(event->xclient);
            if (seen.back().data.l[0] == markerKind)
                break;
        }
        return seen;
    }

    static constexpr long markerKind = 7; // reload textures, no arguments

    SimulatorLink link{"/nonexistent/vantor-runtime"}; // commands need no memory
    SimulatorInput commands{
        *desktop, [this](int kind, int arg1, int arg2) { link.broadcast(kind, arg1, arg2); }};
};

TEST_P(PitCommandX11, GivesOneMessageOfKind9WithModeAndValue)
{
    const Window simulator = createSimulator();
    x.sync();

    const siminput::CommandParse parse = siminput::parsePitCommand(GetParam().text);
    if (parse.command)
        commands.sendCommand(parse.command->kind, parse.command->arg1, parse.command->arg2, true);
    // A marker after it: what arrives before the marker is all the command sent.
    commands.sendCommand(static_cast<int>(markerKind), 0, 0, true);

    const std::vector<XClientMessageEvent> seen = messagesUntilMarker(simulator);
    const std::size_t commandMessages = GetParam().mode ? 1 : 0;
    ASSERT_EQ(seen.size(), commandMessages + 1);
    EXPECT_EQ(seen.back().data.l[0], markerKind);
    if (GetParam().mode) {
        const std::uint32_t wParam = 9u | (static_cast<std::uint32_t>(*GetParam().mode) << 16);
        EXPECT_EQ(seen[0].format, 32);
        EXPECT_EQ(static_cast<std::uint32_t>(seen[0].data.l[0]), wParam);
        EXPECT_EQ(static_cast<std::int32_t>(seen[0].data.l[1]), GetParam().value);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Names, PitCommandX11,
    ::testing::Values(PitRow{"clear", 0, 0}, PitRow{"tearoff", 1, 0}, PitRow{"fuel 20", 2, 20},
                      PitRow{"fuel", 2, 0}, PitRow{"lf 180", 3, 180}, PitRow{"rf 65535", 4, 65535},
                      PitRow{"lr 0", 5, 0}, PitRow{"rr 172", 6, 172}, PitRow{"cleartires", 7, 0},
                      PitRow{"fastrepair", 8, 0}, PitRow{"clearwindshield", 9, 0},
                      PitRow{"clearfastrepair", 10, 0}, PitRow{"clearfuel", 11, 0},
                      PitRow{"compound 1", 12, 1}, PitRow{"tearoff 3", std::nullopt, 0},
                      PitRow{"fuel 65536", std::nullopt, 0}, PitRow{"fuel -1", std::nullopt, 0},
                      PitRow{"refuel", std::nullopt, 0}, PitRow{"", std::nullopt, 0}));

} // namespace
