// The chat-macro and key-press handlers against a scripted desktop and a
// recording broadcast.
#include "siminput/SimulatorInput.h"
#include "telemetry/SdkNames.h"
#include "tests/support/FakeDesktop.h"

#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace {

// Both differ from 0, which FakeDesktop uses for no window, and from each other, so a match can
// only mean the same window.
constexpr platform::WindowId simulatorWindow = 0x1001;
constexpr platform::WindowId otherWindow = 0x2002;

// Holds one call of the broadcast callable. Whole vectors of these are compared, so a test notices
// missing, extra and reordered calls alike.
struct BroadcastCall
{
    int kind;
    int arg1;
    int arg2;
    // Needed by EXPECT_EQ on vectors, which compares element by element.
    bool operator==(const BroadcastCall& other) const
    {
        return kind == other.kind && arg1 == other.arg1 && arg2 == other.arg2;
    }
};

void PrintTo(const BroadcastCall& call, std::ostream* out)
{
    *out << "broadcast(" << call.kind << ", " << call.arg1 << ", " << call.arg2 << ")";
}

// GoogleTest builds a new fixture for each test, so every test starts with empty records and the
// scene set up in the constructor.
class SimulatorInputTest : public ::testing::Test
{
protected:
    // The default scene has the simulator running and focused, so a key press gets through unless
    // the test changes something. This body runs after input is built; tests also alter the scene
    // later, which works because the desktop is asked at each key press.
    SimulatorInputTest()
    {
        desktop.simulatorTitle = telemetry::SimulatorWindowTitle;
        desktop.simulatorWindow = simulatorWindow;
        desktop.foreground = simulatorWindow;
    }

    // The desktop and both records are declared before input, so they exist when it is built and
    // are destroyed after it. Its callables write into these records through this.
    FakeDesktop desktop;
    std::vector<BroadcastCall> broadcasts;
    std::vector<std::string> traces;
    SimulatorInput input{desktop,
                         [this](int kind, int arg1, int arg2) {
                             broadcasts.push_back({kind, arg1, arg2});
                         },
                         [this](const std::string& line) { traces.push_back(line); }};
};

// --- Chat macros ------------------------------------------------------------

struct MacroRow
{
    const char* name;
    int id;
    bool connected;
    // Varies the focus to show that it has no influence on macros, which go out as broadcasts and
    // not as keys.
    bool simulatorInForeground;
    // The macro number expected as the broadcast's last argument, or nothing if the request must
    // be dropped.
    std::optional<int> sentMacro;
};

void PrintTo(const MacroRow& row, std::ostream* out)
{
    *out << row.name;
}

// SimulatorInputTest already derives from testing::Test, so only the parameter interface is added.
// TestWithParam would bring in a second Test base.
class ChatMacro : public SimulatorInputTest, public ::testing::WithParamInterface<MacroRow>
{
};

TEST_P(ChatMacro, BroadcastsOnlyInRangeWhileConnected)
{
    const MacroRow& row = GetParam();
    desktop.foreground = row.simulatorInForeground ? simulatorWindow : otherWindow;

    input.runChatMacro(row.id, row.connected);

    // Holds no call or exactly one, so comparing the lists also catches a macro sent twice.
    std::vector<BroadcastCall> expected;
    if (row.sentMacro)
        expected.push_back({8, 0, *row.sentMacro});
    EXPECT_EQ(broadcasts, expected);
    EXPECT_TRUE(desktop.sentInputs().empty());
    // Dropped requests leave no trace either: being out of range or not connected is passed over
    // silently.
    EXPECT_TRUE(traces.empty());
}

// The handler accepts 0 to 14, and both edges have a row on each side. INT_MIN and INT_MAX would
// expose a range check whose arithmetic overflows. Wire zero and a wire text that is no number
// both arrive here as -1.
INSTANTIATE_TEST_SUITE_P(
    Requests, ChatMacro,
    ::testing::Values(
        // The wire's macro numbers count from 1; the handler gets them minus one.
        MacroRow{"WireOneIsFirstMacro", 0, true, true, 0},
        MacroRow{"WireFifteenIsLastMacro", 14, true, true, 14},
        MacroRow{"MiddleMacro", 7, true, true, 7},
        MacroRow{"WireZero", -1, true, true, std::nullopt},
        MacroRow{"WireSixteen", 15, true, true, std::nullopt},
        MacroRow{"WireNotANumber", -1, true, true, std::nullopt},
        MacroRow{"FarNegative", INT_MIN, true, true, std::nullopt},
        MacroRow{"FarAbove", INT_MAX, true, true, std::nullopt},
        MacroRow{"NotConnected", 3, false, true, std::nullopt},
        MacroRow{"NotConnectedOutOfRange", 15, false, true, std::nullopt},
        MacroRow{"ConnectedButNotInForeground", 2, true, false, 2}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Simulator commands -----------------------------------------------------

TEST_F(SimulatorInputTest, CommandGoesOutAsItIsWhileConnected)
{
    // Two calls show that the order is kept and that a negative last argument passes unchanged.
    input.sendCommand(9, 2, 20, true);
    input.sendCommand(13, 0, -5, true);

    EXPECT_EQ(broadcasts, (std::vector<BroadcastCall>{{9, 2, 20}, {13, 0, -5}}));
    EXPECT_TRUE(desktop.sentInputs().empty());
}

TEST_F(SimulatorInputTest, CommandIsDroppedWhileNotConnected)
{
    // Repeats the first command of the test above, so only the connection flag can make the
    // difference.
    input.sendCommand(9, 2, 20, false);

    EXPECT_TRUE(broadcasts.empty());
}

// --- Key presses ------------------------------------------------------------

struct KeyRow
{
    const char* name;
    int key;
    // The caller's own word on the focus, passed to pressKey. When clear, it ends the press before
    // the desktop is asked anything.
    bool foregroundFlag;
    std::optional<std::uint16_t> sentVirtualKey;
};

void PrintTo(const KeyRow& row, std::ostream* out)
{
    *out << row.name;
}

class KeyPress : public SimulatorInputTest, public ::testing::WithParamInterface<KeyRow>
{
};

// The pressed code is an int, but the desktop takes 16 bits, so the higher bits are cut off. Both
// inputs must carry the same cut code, or the key released would not be the key pressed.
TEST_P(KeyPress, SendsOneDownAndOneUpOfTheLow16Bits)
{
    const KeyRow& row = GetParam();

    input.pressKey(row.key, row.foregroundFlag);

    const auto sent = desktop.sentInputs();
    if (!row.sentVirtualKey) {
        EXPECT_TRUE(sent.empty());
        // Stricter than the line before: even a window lookup would be recorded in calls and fail
        // here.
        EXPECT_TRUE(desktop.calls.empty()) << "nothing is asked while the flag is clear";
        // Keeps the loop below from dereferencing the empty sentVirtualKey.
        return;
    }
    // Must stop the test on a mismatch, because the loop indexes the two expected flags by the
    // number of inputs sent.
    ASSERT_EQ(sent.size(), 2u);
    // The order matters: flags of 0 mean key down, and the key up has to follow it.
    const std::array<std::uint32_t, 2> flags{0, platform::KeyboardInput::KeyUp};
    for (std::size_t i = 0; i < sent.size(); ++i) {
        SCOPED_TRACE(i == 0 ? "key down" : "key up");
        EXPECT_EQ(sent[i].virtualKey, *row.sentVirtualKey);
        // The key is named by its virtual code alone, so the remaining fields stay zero.
        EXPECT_EQ(sent[i].scanCode, 0u);
        EXPECT_EQ(sent[i].flags, flags[i]);
        EXPECT_EQ(sent[i].time, 0u);
        EXPECT_EQ(sent[i].extraInfo, 0u);
    }
    EXPECT_TRUE(broadcasts.empty());
    EXPECT_TRUE(traces.empty());
}

// 65536 + 65 is 0x10041, whose low 16 bits are 65. 0x70000 leaves 0, and -1 leaves 0xFFFF. A code
// of 0 is sent like any other and does not mean no key.
INSTANTIATE_TEST_SUITE_P(
    Requests, KeyPress,
    ::testing::Values(KeyRow{"Return", 13, true, 13}, KeyRow{"LetterA", 65, true, 65},
                      KeyRow{"Zero", 0, true, 0}, KeyRow{"Highest", 0xFFFF, true, 0xFFFF},
                      KeyRow{"AboveSixteenBits", 65536 + 65, true, 65},
                      KeyRow{"HighBitsOnly", 0x70000, true, 0},
                      KeyRow{"Negative", -1, true, 0xFFFF},
                      KeyRow{"FlagClear", 13, false, std::nullopt},
                      KeyRow{"FlagClearZero", 0, false, std::nullopt},
                      KeyRow{"FlagClearAboveSixteenBits", 65536 + 65, false, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// --- The focus is checked again right before the key goes out ----------------

struct FocusRow
{
    const char* name;
    platform::WindowId simulator; // found by the simulator's title
    platform::WindowId foreground;
    bool sent;
};

void PrintTo(const FocusRow& row, std::ostream* out)
{
    *out << row.name;
}

class FocusRecheck : public SimulatorInputTest, public ::testing::WithParamInterface<FocusRow>
{
};

TEST_P(FocusRecheck, SendsOnlyWhileTheSimulatorStillHasTheFocus)
{
    const FocusRow& row = GetParam();
    desktop.simulatorWindow = row.simulator;
    desktop.foreground = row.foreground;

    // The flag is set in every scene, so a refusal here comes from pressKey's own look at the
    // desktop.
    input.pressKey(13, true);

    EXPECT_EQ(desktop.sentInputs().size(), row.sent ? 2u : 0u);
    // The desktop is asked before anything is sent, by the simulator's title.
    bool askedForSimulator = false;
    // Walks the calls in the order they were made, so the title lookup must come before the first
    // input.
    for (const FakeDesktop::Call& call : desktop.calls) {
        if (call.kind == FakeDesktop::Call::FindWindow) {
            // The title is spelled out here while the fixture uses the SDK constant, so a change
            // of that constant shows up as a failure.
            EXPECT_EQ(call.title, "iRacing.com Simulator");
            askedForSimulator = true;
        }
        if (call.kind == FakeDesktop::Call::SendInput) {
            EXPECT_TRUE(askedForSimulator) << "a key went out before the focus was checked";
        }
    }
    // Also holds in the scenes that send nothing: the refusal must follow from asking, not from
    // skipping the question.
    EXPECT_TRUE(askedForSimulator);
}

// Only the first scene sends, since there the window found and the one in front are the same and
// neither is 0.
INSTANTIATE_TEST_SUITE_P(
    Scenes, FocusRecheck,
    ::testing::Values(FocusRow{"SimulatorFocused", simulatorWindow, simulatorWindow, true},
                      FocusRow{"OtherWindowFocused", simulatorWindow, otherWindow, false},
                      FocusRow{"NoWindowFocused", simulatorWindow, 0, false},
                      FocusRow{"SimulatorGoneOtherFocused", 0, otherWindow, false},
                      // No simulator and no focus: two absent windows are no match.
                      FocusRow{"SimulatorGoneNothingFocused", 0, 0, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SimulatorInputTest, ChecksTheFocusAgainForEveryKey)
{
    input.pressKey(13, true);
    desktop.foreground = otherWindow; // the user switched windows since the last tick
    // This press is dropped, not kept for later: when the focus returns, only 66 goes out.
    input.pressKey(65, true);
    desktop.foreground = simulatorWindow;
    input.pressKey(66, true);

    // Four inputs are a down and an up for 13 and the same for 66.
    const auto sent = desktop.sentInputs();
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(sent[0].virtualKey, 13);
    EXPECT_EQ(sent[1].virtualKey, 13);
    EXPECT_EQ(sent[2].virtualKey, 66);
    EXPECT_EQ(sent[3].virtualKey, 66);
}

// --- Codes the desktop cannot send --------------------------------------------

TEST_F(SimulatorInputTest, UnsendableCodeIsDroppedWithATraceAndNoKeyUp)
{
    desktop.unsendableKeys = {0xFF};

    // The low 16 bits of 0x100FF are 0xFF, the code the desktop refuses. The trace has to name
    // 255, the code that was tried, and not the 65791 passed in.
    input.pressKey(0x100FF, true);

    const auto sent = desktop.sentInputs();
    // FakeDesktop records an input before it refuses it, so the failed key down counts. A second
    // input would be a key up for a key that never went down.
    ASSERT_EQ(sent.size(), 1u) << "only the refused key down was tried";
    EXPECT_EQ(sent[0].virtualKey, 0xFF);
    EXPECT_EQ(sent[0].flags, 0u);
    ASSERT_EQ(traces.size(), 1u);
    EXPECT_NE(traces[0].find("255"), std::string::npos) << traces[0];

    // The next key is not affected.
    traces.clear();
    input.pressKey(13, true);
    // The desktop's record was not cleared: one refused key down from before plus a down and an up
    // for 13.
    EXPECT_EQ(desktop.sentInputs().size(), 3u);
    EXPECT_TRUE(traces.empty());
}

TEST_F(SimulatorInputTest, FailedKeyUpIsTracedAndNotRetried)
{
    // Lets the key down succeed and fails only the release, so two inputs are expected. A third
    // would be a retry.
    desktop.keyUpFails = true;

    input.pressKey(13, true);

    EXPECT_EQ(desktop.sentInputs().size(), 2u);
    ASSERT_EQ(traces.size(), 1u);
    EXPECT_NE(traces[0].find("13"), std::string::npos) << traces[0];
}

// Builds its own desktop instead of using the fixture, whose input always has both callables.
TEST(SimulatorInputWithoutTrace, UnsendableCodeIsStillDropped)
{
    FakeDesktop desktop;
    desktop.simulatorTitle = telemetry::SimulatorWindowTitle;
    desktop.simulatorWindow = simulatorWindow;
    desktop.foreground = simulatorWindow;
    desktop.unsendableKeys = {0xFF};
    // Being const, it also requires that pressKey and runChatMacro can be called on a const
    // object.
    const SimulatorInput input(desktop, {});

    input.pressKey(0xFF, true);
    input.runChatMacro(3, true); // no broadcast callable: nothing to call

    // The single input is the refused key down. The missing trace callable must not change how the
    // press ends, and the macro adds no input.
    EXPECT_EQ(desktop.sentInputs().size(), 1u);
}

} // namespace
