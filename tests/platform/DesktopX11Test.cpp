// The X11 desktop against a private X server: window search, focus, XTest
// key presses and the broadcast message, seen from the test's own windows.
// gtest first: Xlib defines macros (None, Bool, Status) that clash with it.
#include <gtest/gtest.h>

#include "platform/Desktop.h"
#include "platform/VirtualKeys.h"
#include "tests/platform/X11TestDisplay.h"

#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <functional>
#include <iostream>
#include <optional>
#include <set>
#include <string>

namespace {

using testx11::TestDisplay;

// Plain ASCII, so the same bytes serve as Latin-1 in WM_NAME and as UTF-8 in _NET_WM_NAME and in
// the search.
const std::string simulatorTitle = "iRacing.com Simulator";

// Root properties outlive the connection that set them: clear them for the
// next test.
void clearWindowManagerHints(TestDisplay& x)
{
    // These are the root properties the tests set when they play the window manager. A test that
    // sets another one has to add it here, or it would leak into the tests after it.
    for (const char* property : {"_NET_CLIENT_LIST", "_NET_SUPPORTED", "_NET_ACTIVE_WINDOW"})
        x.removeRootProperty(property);
}

// The test owns one connection, x, through which it creates windows and acts as window manager,
// and looks at the desktop object from outside. Both sides meet only in the X server.
class X11DesktopTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Cleared before the test as well as after it, because a run that was cut short may have
        // left hints behind.
        clearWindowManagerHints(x);
        // With PointerRoot the focus is wherever the pointer is, so together with the next line
        // each test starts with no window in the foreground.
        x.setFocus(PointerRoot);
        x.movePointer(1200, 1000); // over no window of ours
        desktop = platform::createDesktop();
    }
    void TearDown() override { clearWindowManagerHints(x); }

    TestDisplay x;
    // Declared after x, so it is destroyed before the test's connection.
    std::unique_ptr<platform::Desktop> desktop;
};

// --- Window search -------------------------------------------------------

struct SearchRow
{
    const char* name;
    // An empty optional leaves the property off the window, which is not the same as setting an
    // empty title.
    std::optional<std::string> wmName;    // Latin-1, as WM_NAME of type STRING
    std::optional<std::string> netWmName; // UTF-8
    std::string searched;                 // UTF-8
    bool found;
};

void PrintTo(const SearchRow& row, std::ostream* out)
{
    *out << row.name;
}

class WindowSearch : public X11DesktopTest, public ::testing::WithParamInterface<SearchRow>
{
};

TEST_P(WindowSearch, FindsOnlyTheExactTitle)
{
    const SearchRow& row = GetParam();
    // Windows of other programs around it, one without any title.
    const Window terminal = x.createWindow(x.root(), 300, 300, 100, 100);
    x.setWmName(terminal, "Terminal");
    x.setNetWmName(terminal, "Terminal");
    // The search has to get past a window that has neither title property.
    x.createWindow(x.root(), 500, 300, 100, 100);

    const Window candidate = x.createWindow(x.root(), 0, 0, 200, 200);
    if (row.wmName)
        x.setWmName(candidate, *row.wmName);
    if (row.netWmName)
        x.setNetWmName(candidate, *row.netWmName);

    // X uses 0 for no window, so a failed search can be compared with the same type as a hit.
    EXPECT_EQ(desktop->findTopLevelWindow(row.searched), row.found ? candidate : 0u);
}

// One matching property is enough, even if the other differs. WmNameLatin1 has the single byte E9
// in WM_NAME, which must be converted to C3 A9 before it equals the searched text. LongerTitle,
// ShorterTitle and OtherCase set both properties to the same wrong text, so neither can match by
// part or by ignoring case.
INSTANTIATE_TEST_SUITE_P(
    Titles, WindowSearch,
    ::testing::Values(
        SearchRow{"WmName", simulatorTitle, std::nullopt, simulatorTitle, true},
        SearchRow{"NetWmNameOnly", std::nullopt, simulatorTitle, simulatorTitle, true},
        SearchRow{"NetWmNameDiffersWmNameMatches", simulatorTitle, "Simulator (UTF-8)",
                  simulatorTitle, true},
        SearchRow{"NetWmNameNonAscii", std::nullopt, "P\xC3\xA9rez \xE2\x9C\x93",
                  "P\xC3\xA9rez \xE2\x9C\x93", true},
        SearchRow{"WmNameLatin1", "P\xE9rez", std::nullopt, "P\xC3\xA9rez", true},
        SearchRow{"LongerTitle", simulatorTitle + " - Replay", simulatorTitle + " - Replay",
                  simulatorTitle, false},
        SearchRow{"ShorterTitle", "iRacing.com", "iRacing.com", simulatorTitle, false},
        SearchRow{"OtherCase", "iracing.com simulator", "iracing.com simulator", simulatorTitle,
                  false},
        SearchRow{"NoTitle", std::nullopt, std::nullopt, simulatorTitle, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(X11DesktopTest, FindsAManagedWindowThroughTheClientListPastAVanishedOne)
{
    // A reparenting window manager: root -> frame -> client.
    const Window frame = x.createWindow(x.root(), 0, 0, 300, 300);
    // A grandchild of the root: looking only at the root's direct children would find the untitled
    // frame and miss it.
    const Window client = x.createWindow(frame, 10, 10, 200, 200);
    x.setWmName(client, simulatorTitle);
    const Window gone = x.createWindow(x.root(), 400, 0, 50, 50);
    // The id stays in the client list below after the window is gone. Asking the server about it
    // raises a BadWindow error, and Xlib's default handler for that ends the process.
    XDestroyWindow(x.display(), gone);
    // The vanished window comes first, so the search has to carry on after the error to reach the
    // client.
    x.setWindowList("_NET_CLIENT_LIST", {gone, client});

    EXPECT_EQ(desktop->findTopLevelWindow(simulatorTitle), client);
    // With a client list in place, a title nobody has must still give 0.
    EXPECT_EQ(desktop->findTopLevelWindow("Terminal"), 0u);
}

// --- Foreground window ---------------------------------------------------

struct Scene
{
    Window simulator;
    Window simulatorChild;
    Window other;
    Window frame;
    Window client; // managed window inside frame
    Window clientChild;
};

// Names a role and not a window id, because the rows are built before any of the windows exist.
enum class Expect
{
    Simulator,
    Other,
    Client,
    NoWindow
};

struct FocusRow
{
    const char* name;
    // Runs once the scene is built and sets up focus, pointer or hints; the row itself captures
    // nothing.
    std::function<void(TestDisplay&, const Scene&)> arrange;
    Expect expected;
};

void PrintTo(const FocusRow& row, std::ostream* out)
{
    *out << row.name;
}

class Foreground : public X11DesktopTest, public ::testing::WithParamInterface<FocusRow>
{
};

TEST_P(Foreground, IsTheTopLevelWindowHoldingTheFocus)
{
    // The three top-level windows do not overlap: the simulator covers 0 to 199 both ways, the
    // second window starts at x 400 and the frame at y 400. A pointer position therefore lies over
    // one of them at most.
    Scene scene{};
    scene.simulator = x.createWindow(x.root(), 0, 0, 200, 200);
    x.setWmName(scene.simulator, simulatorTitle);
    // Covers 10 to 59 in both directions, so the pointer at (20, 20) is over this child and the
    // answer has to be its top-level parent.
    scene.simulatorChild = x.createWindow(scene.simulator, 10, 10, 50, 50);
    scene.other = x.createWindow(x.root(), 400, 0, 200, 200);
    x.setWmName(scene.other, "Terminal");
    scene.frame = x.createWindow(x.root(), 0, 400, 300, 300);
    scene.client = x.createWindow(scene.frame, 10, 10, 200, 200);
    scene.clientChild = x.createWindow(scene.client, 10, 10, 50, 50);

    // Starts from SetUp's state: focus on PointerRoot and the pointer at (1200, 1000), outside
    // every window here. A row that arranges nothing therefore expects no window.
    GetParam().arrange(x, scene);

    // None is 0 in Xlib, the value the desktop is expected to return when nothing is in the
    // foreground.
    Window expected = None;
    switch (GetParam().expected) {
    case Expect::Simulator:
        expected = scene.simulator;
        break;
    case Expect::Other:
        expected = scene.other;
        break;
    case Expect::Client:
        expected = scene.client;
        break;
    case Expect::NoWindow:
        expected = None;
        break;
    }
    EXPECT_EQ(desktop->foregroundWindow(), expected);
    if (GetParam().expected == Expect::Simulator) {
        // The id of the focused window and the one found by title have to agree, even when the
        // focus is on a child.
        EXPECT_EQ(desktop->findTopLevelWindow(simulatorTitle), desktop->foregroundWindow());
    }
}

// The active-window hint comes first, but only if the window manager announces it; otherwise the
// input focus decides, and with PointerRoot the window under the pointer.
INSTANTIATE_TEST_SUITE_P(
    Focus, Foreground,
    ::testing::Values(
        FocusRow{"OnSimulator", [](TestDisplay& x, const Scene& s) { x.setFocus(s.simulator); },
                 Expect::Simulator},
        FocusRow{"OnChildOfSimulator",
                 [](TestDisplay& x, const Scene& s) { x.setFocus(s.simulatorChild); },
                 Expect::Simulator},
        FocusRow{"OnOtherWindow", [](TestDisplay& x, const Scene& s) { x.setFocus(s.other); },
                 Expect::Other},
        FocusRow{"PointerRootOverSimulatorChild",
                 [](TestDisplay& x, const Scene&) { x.movePointer(20, 20); }, Expect::Simulator},
        FocusRow{"PointerRootOverNoWindow", [](TestDisplay&, const Scene&) {}, Expect::NoWindow},
        FocusRow{"NoFocus", [](TestDisplay& x, const Scene&) { x.setFocus(None); },
                 Expect::NoWindow},
        FocusRow{"ActiveWindowHintWinsOverInputFocus",
                 [](TestDisplay& x, const Scene& s) {
                     // The announcement is what makes the hint count; the row that falls back to
                     // the focus sets the hint without it.
                     x.setAtomList("_NET_SUPPORTED", {x.atom("_NET_ACTIVE_WINDOW")});
                     x.setWindowList("_NET_ACTIVE_WINDOW", {s.simulator});
                     // Points the other way on purpose: an answer taken from the focus would be
                     // the wrong window.
                     x.setFocus(s.other);
                 },
                 Expect::Simulator},
        FocusRow{"ActiveWindowHintOnOther",
                 [](TestDisplay& x, const Scene& s) {
                     x.setAtomList("_NET_SUPPORTED", {x.atom("_NET_ACTIVE_WINDOW")});
                     x.setWindowList("_NET_ACTIVE_WINDOW", {s.other});
                     x.setFocus(s.simulator);
                 },
                 Expect::Other},
        FocusRow{"ActiveWindowNotSupportedFallsBackToFocus",
                 [](TestDisplay& x, const Scene& s) {
                     // The list of supported hints exists but names a different one, so a mere
                     // check for the property would not be enough.
                     x.setAtomList("_NET_SUPPORTED", {x.atom("_NET_CLIENT_LIST")});
                     // A value no window manager keeps up to date here; using it would give the
                     // wrong window.
                     x.setWindowList("_NET_ACTIVE_WINDOW", {s.other});
                     x.setFocus(s.simulator);
                 },
                 Expect::Simulator},
        FocusRow{"InsideFramedClient",
                 [](TestDisplay& x, const Scene& s) {
                     // Because the list names the client, the way up from the focused child has to
                     // stop there and not go on to the frame, which is the root's direct child.
                     x.setWindowList("_NET_CLIENT_LIST", {s.simulator, s.other, s.client});
                     x.setFocus(s.clientChild);
                 },
                 Expect::Client}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Key presses through XTest ------------------------------------------

bool sendKey(platform::Desktop& desktop, std::uint16_t virtualKey, bool release)
{
    platform::KeyboardInput input;
    input.virtualKey = virtualKey;
    // No flag means a press.
    input.flags = release ? platform::KeyboardInput::KeyUp : 0;
    // False means the desktop refused the code, which the tests below check as well as success.
    return desktop.sendKeyboardInput(input);
}

using testx11::carries;
using testx11::expectKeyEvent;

// Pairs a Windows key code with the X symbol the focused window must see for it.
struct KeyRow
{
    std::uint16_t virtualKey;
    KeySym keysym;
};

void PrintTo(const KeyRow& row, std::ostream* out)
{
    *out << "VK " << row.virtualKey;
}

class KeyPresses : public X11DesktopTest, public ::testing::WithParamInterface<KeyRow>
{
};

TEST_P(KeyPresses, ReachesTheFocusedWindowAsPressAndRelease)
{
    const Window simulator = x.createWindow(x.root(), 0, 0, 200, 200);
    x.setWmName(simulator, simulatorTitle);
    // XTest events go to the window with the focus, so this has to happen before the keys are
    // sent.
    x.setFocus(simulator);

    ASSERT_TRUE(sendKey(*desktop, GetParam().virtualKey, false));
    ASSERT_TRUE(sendKey(*desktop, GetParam().virtualKey, true));

    // Events are read in the order they came, so the press is expected first.
    expectKeyEvent(x, simulator, KeyPress, GetParam().keysym);
    expectKeyEvent(x, simulator, KeyRelease, GetParam().keysym);
}

// 65 is the code of the letter key and not of a capital: without Shift held, its symbol is XK_a.
INSTANTIATE_TEST_SUITE_P(Keys, KeyPresses,
                         ::testing::Values(KeyRow{13, XK_Return}, KeyRow{65, XK_a},
                                           KeyRow{0x70, XK_F1}, KeyRow{0x60, XK_KP_0},
                                           KeyRow{0xBA, XK_semicolon}, KeyRow{0xA5, XK_Alt_R}));

// Sends each code first and reads the events afterwards, with expectations derived from the same
// table and keyboard mapping the test can query itself.
TEST_F(X11DesktopTest, EveryVirtualKeyArrivesOrIsRefused)
{
    const Window simulator = x.createWindow(x.root(), 0, 0, 200, 200);
    x.setFocus(simulator);

    // A key with a symbol that this keyboard mapping has must arrive; any
    // other code must be refused, and nothing may arrive for it.
    std::vector<std::uint16_t> sent;
    // A set, so a symbol shared by several codes is reported once.
    std::set<KeySym> notOnKeyboard;
    // Goes past 0xFF, so codes that do not fit in one byte are checked for refusal too.
    for (unsigned int code = 0; code <= 0x1FF; ++code) {
        const auto virtualKey = static_cast<std::uint16_t>(code);
        const KeySym keysym = platform::keysymForVirtualKey(virtualKey);
        // XKeysymToKeycode gives 0 when no key on this keyboard has the symbol.
        const bool onKeyboard = keysym != NoSymbol && XKeysymToKeycode(x.display(), keysym) != 0;
        if (keysym != NoSymbol && !onKeyboard)
            notOnKeyboard.insert(keysym);
        EXPECT_EQ(sendKey(*desktop, virtualKey, false), onKeyboard) << "VK " << code;
        // Released before the next code is tried; a modifier left down would change the symbols of
        // the keys after it.
        EXPECT_EQ(sendKey(*desktop, virtualKey, true), onKeyboard) << "VK " << code;
        if (onKeyboard)
            sent.push_back(virtualKey);
    }
    // Marks the end: if a refused code had sent something, that event would come before this
    // Return.
    ASSERT_TRUE(sendKey(*desktop, 13, false));
    ASSERT_TRUE(sendKey(*desktop, 13, true));

    // Replays the accepted codes in the order sent, so a missing or surplus event shows up as a
    // mismatch at that place.
    for (const std::uint16_t virtualKey : sent) {
        const KeySym keysym = platform::keysymForVirtualKey(virtualKey);
        expectKeyEvent(x, simulator, KeyPress, keysym);
        expectKeyEvent(x, simulator, KeyRelease, keysym);
    }
    // Nothing else came in between: the last two events are the Return.
    expectKeyEvent(x, simulator, KeyPress, XK_Return);
    expectKeyEvent(x, simulator, KeyRelease, XK_Return);

    // For information only: which symbols are missing depends on the server's keyboard and does
    // not fail the test.
    for (const KeySym keysym : notOnKeyboard)
        std::cout << "not on this keyboard: " << XKeysymToString(keysym) << '\n';
}

TEST_F(X11DesktopTest, FollowsAChangeOfTheKeyboardMapping)
{
    const Window simulator = x.createWindow(x.root(), 0, 0, 200, 200);
    x.setFocus(simulator);
    // Let the desktop load the mapping before it changes.
    ASSERT_TRUE(sendKey(*desktop, 13, false));
    ASSERT_TRUE(sendKey(*desktop, 13, true));
    // Reading these two events now leaves only the F13 events for the check further down.
    expectKeyEvent(x, simulator, KeyPress, XK_Return);
    expectKeyEvent(x, simulator, KeyRelease, XK_Return);

    // Bind F13, which the default mapping here lacks, to a free key code,
    // as a change of keyboard layout would.
    ASSERT_EQ(XKeysymToKeycode(x.display(), XK_F13), 0) << "F13 is mapped already";
    int minCode = 0, maxCode = 0;
    XDisplayKeycodes(x.display(), &minCode, &maxCode);
    KeyCode freeCode = 0;
    // Searches from the top and stops at the first hit. Starting freeCode at 0 works as "none
    // found", since X key codes begin at 8.
    for (int code = maxCode; code >= minCode && freeCode == 0; --code) {
        const auto keysyms = testx11::keysymsOf(x.display(), static_cast<KeyCode>(code));
        // Free means that no shift level or group of the key has a symbol; an empty list counts as
        // free too.
        if (std::all_of(keysyms.begin(), keysyms.end(), [](KeySym k) { return k == NoSymbol; }))
            freeCode = static_cast<KeyCode>(code);
    }
    ASSERT_NE(freeCode, 0) << "no free key code";
    KeySym f13 = XK_F13;
    // Binds one symbol to one key code. The server tells its clients with a MappingNotify event,
    // and the desktop has to take up the new mapping before it can find F13.
    XChangeKeyboardMapping(x.display(), freeCode, 1, &f13, 1);
    // Requests on two connections have no fixed order between them, so the change must have
    // reached the server before the desktop is asked for the key.
    x.sync();

    // 0x7C is the Windows code of F13. The results are kept and not asserted here, because a fatal
    // failure would return before the mapping is put back.
    const bool pressed = sendKey(*desktop, 0x7C, false);
    const bool released = sendKey(*desktop, 0x7C, true);
    // Without both sends there is nothing to wait for, and the checks at the end report the
    // failure.
    if (pressed && released) {
        expectKeyEvent(x, simulator, KeyPress, XK_F13);
        expectKeyEvent(x, simulator, KeyRelease, XK_F13);
    }
    // Takes F13 off the key again. The mapping belongs to the server, so it would otherwise stay
    // for later tests, and the check at the start of this one would fail on a second run.
    KeySym nothing = NoSymbol;
    XChangeKeyboardMapping(x.display(), freeCode, 1, &nothing, 1);
    x.sync();
    EXPECT_TRUE(pressed);
    EXPECT_TRUE(released);
}

// --- The broadcast message -----------------------------------------------

struct BroadcastRow
{
    // Carries two 16-bit halves: 0x0002000C has 0x000C in the low half and 2 in the high half.
    std::uint32_t wParam;
    std::int32_t lParam;
};

// Prints the first value in hex, where the halves can be read off, and then switches the stream
// back to decimal.
void PrintTo(const BroadcastRow& row, std::ostream* out)
{
    *out << "wParam 0x" << std::hex << row.wParam << " lParam " << std::dec << row.lParam;
}

class Broadcast : public X11DesktopTest, public ::testing::WithParamInterface<BroadcastRow>
{
};

// Collects the broadcast's ClientMessages until every window has one.
std::vector<XClientMessageEvent> receiveMessages(TestDisplay& x, std::size_t count)
{
    std::vector<XClientMessageEvent> messages;
    // Counts messages, not windows, so the callers check the receiving windows themselves.
    while (messages.size() < count) {
        const auto event = x.nextEvent([](const XEvent& e) { return e.type == ClientMessage; });
        // No event means the wait is over; the shorter list then fails the caller's size check
        // instead of looping on.
        if (!event)
            break;
        messages.push_back(event->xclient);
    }
    return messages;
}

void expectMessage(const XClientMessageEvent& message, Atom type, const BroadcastRow& row)
{
    EXPECT_EQ(message.message_type, type);
    // Format 32 is what makes the data.l items the right ones to read.
    EXPECT_EQ(message.format, 32);
    // 32-bit items come back as (sign-extended) longs.
    EXPECT_EQ(static_cast<std::uint32_t>(message.data.l[0]), row.wParam);
    // Casting to 32 bits drops the extension: where long has 64 bits, 0xFFFF0008 may come back as
    // 0xFFFFFFFFFFFF0008, and the cast restores the value that was sent.
    EXPECT_EQ(static_cast<std::int32_t>(message.data.l[1]), row.lParam);
}

TEST_P(Broadcast, ReachesEveryTopLevelWindowWithItsParameters)
{
    const Window simulator = x.createWindow(x.root(), 0, 0, 200, 200);
    x.setWmName(simulator, simulatorTitle);
    // Has no title, so the broadcast must not depend on one.
    const Window other = x.createWindow(x.root(), 400, 0, 200, 200);

    ASSERT_TRUE(platform::broadcastRegisteredMessage("IRSDK_BROADCASTMSG", GetParam().wParam,
                                                     GetParam().lParam));

    const auto messages = receiveMessages(x, 2);
    ASSERT_EQ(messages.size(), 2u);
    std::set<Window> receivers;
    for (const auto& message : messages) {
        receivers.insert(message.window);
        expectMessage(message, x.atom("IRSDK_BROADCASTMSG"), GetParam());
    }
    // Two messages to one window would pass the count above but not this comparison.
    EXPECT_EQ(receivers, (std::set<Window>{simulator, other}));
}

// Chat macro 3 (kind 8, mode 0), a kind with its first argument in the high
// half, and the extremes of both halves.
INSTANTIATE_TEST_SUITE_P(Parameters, Broadcast,
                         ::testing::Values(BroadcastRow{8, 3}, BroadcastRow{8 | (14u << 16), 0},
                                           BroadcastRow{0x0002000Cu, -1},
                                           BroadcastRow{0xFFFF0008u, INT32_MIN},
                                           BroadcastRow{0, INT32_MAX}));

TEST_F(X11DesktopTest, BroadcastReachesManagedClientsPastAVanishedOne)
{
    const Window frame = x.createWindow(x.root(), 0, 0, 300, 300);
    // Sits inside the frame, so it is reachable only through the client list or by looking below
    // the root's children.
    const Window client = x.createWindow(frame, 10, 10, 200, 200);
    const Window gone = x.createWindow(x.root(), 400, 0, 50, 50);
    XDestroyWindow(x.display(), gone);
    // The vanished window is first, so one failed delivery must not keep the message from the
    // client behind it.
    x.setWindowList("_NET_CLIENT_LIST", {gone, client});

    ASSERT_TRUE(platform::broadcastRegisteredMessage("IRSDK_BROADCASTMSG", 8, 3));

    const auto messages = receiveMessages(x, 1);
    ASSERT_EQ(messages.size(), 1u);
    // The message has to go to the managed client itself, not to the frame around it.
    EXPECT_EQ(messages[0].window, client);
    expectMessage(messages[0], x.atom("IRSDK_BROADCASTMSG"), BroadcastRow{8, 3});
}

} // namespace
