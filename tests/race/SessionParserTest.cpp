/*
 * Checks what race::parseSessionInfo makes of session text, from whole recorded sessions down to
 * single awkward values. Recorded text is either a file of its own or is found through the header
 * of a memory image or recording; the rest is built here around one driver or written out in the
 * test. Where a session is expected, parse() runs the parser and reports its reason on failure.
 * Tests of refused text call the parser directly, since there the missing result is what they
 * want. Values the session does not give are expected as empty optionals, not as zeros.
 */
#include "race/SessionParser.h"

#include "telemetry/LayoutReader.h"
#include "tests/simlink/support/LiveSimulator.h"

#include <gtest/gtest.h>

#include <clocale>

#include <string>

namespace {

// The bytes are copied as they are, without decoding, so the parser meets the file's own encoding.
std::string fixtureText(const std::string& name)
{
    const std::vector<std::uint8_t> bytes = simtest::readFixture(name);
    return {bytes.begin(), bytes.end()};
}

// The session text inside a memory image or a recording, read as the
// program reads it.
std::string embeddedText(const std::string& name)
{
    const std::vector<std::uint8_t> bytes = simtest::readFixture(name);
    // The view does not own the bytes, so the vector has to stay alive as long as header and text
    // are read through it.
    const telemetry::ByteView view{bytes.data(), bytes.size()};
    const auto header = telemetry::readHeader(view);
    // A file without a readable header yields empty text, which the parser refuses; the caller
    // needs no separate check.
    if (!header)
        return {};
    // Copied into a string of its own, because the bytes go away when this function returns.
    return std::string(telemetry::sessionInfoText(view, *header));
}

std::shared_ptr<const race::SessionInfo> parse(const std::string& text)
{
    std::string why;
    auto info = race::parseSessionInfo(text, &why);
    // ASSERT_TRUE cannot be used in a function that returns a value, so a failure is only recorded
    // here and a null pointer is returned. Callers must check the result before they use it.
    EXPECT_TRUE(info) << why;
    return info;
}

TEST(SessionParserTest, RaceWithAFullField)
{
    const auto info = parse(fixtureText("watkinsglen-race-session.yaml"));
    ASSERT_TRUE(info);
    EXPECT_EQ(info->track.name, "Watkins Glen");
    ASSERT_TRUE(info->track.lengthM);
    // The length is held in metres, whatever unit the text uses: the locale test below writes 5.41
    // km and expects 5410.
    EXPECT_NEAR(*info->track.lengthM, 5410.0, 0.01);
    EXPECT_EQ(info->playerCarIdx, 9);
    ASSERT_TRUE(info->tankCapacity);
    EXPECT_DOUBLE_EQ(*info->tankCapacity, 100.0);

    // The count includes the pace car at index 0, so the last of the 40 has index 39.
    ASSERT_EQ(info->drivers.size(), 40u);
    // Lookup goes by car index, not by place in the list: the texts of oneDriver() have a single
    // driver that is found under 3. The result is a pointer, so it is checked before use.
    const race::Driver* pace = info->driver(0);
    ASSERT_TRUE(pace);
    EXPECT_TRUE(pace->paceCar);
    EXPECT_EQ(pace->number, "0");

    const race::Driver* first = info->driver(1);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->name, "Eduardo P\xC3\xA9rez F."); // Windows-1252 in the file, UTF-8 here
    EXPECT_EQ(first->abbrev, "F, E");
    EXPECT_EQ(first->number, "1");
    EXPECT_EQ(first->classId, 4018);
    EXPECT_EQ(first->className, "Ligier JS P320");
    EXPECT_EQ(first->classColor, "#ffda59");
    EXPECT_EQ(first->iRating, 1663);
    EXPECT_EQ(first->licence, "A 2.62");
    EXPECT_FALSE(first->paceCar);

    const race::Driver* player = info->driver(9);
    ASSERT_TRUE(player);
    EXPECT_EQ(player->name, "Jonathan Glanz");
    EXPECT_EQ(player->number, "24");

    const race::Driver* last = info->driver(39);
    ASSERT_TRUE(last);
    EXPECT_EQ(last->name, "Austin Zabish");
    EXPECT_EQ(last->classId, 2268);
    EXPECT_EQ(last->className, "GT4 Class");

    ASSERT_EQ(info->sessions.size(), 3u);
    const race::SessionDef* raceSession = info->session(2);
    ASSERT_TRUE(raceSession);
    EXPECT_TRUE(raceSession->isRace());
    // A race limited by time has no lap count at all. The second session, checked at the end, is
    // the opposite case with a limit of 2 laps.
    EXPECT_FALSE(raceSession->laps);
    ASSERT_TRUE(raceSession->timeSec);
    EXPECT_DOUBLE_EQ(*raceSession->timeSec, 1800.0);
    // Fewer results than drivers: 38 against 40. Being in the driver list does not mean having a
    // result, so result() needs its pointer checked too.
    EXPECT_EQ(raceSession->results.size(), 38u);
    // The argument is not a finishing position: the entry found under 7 is the one in position 1.
    const race::ResultPosition* winner = raceSession->result(7);
    ASSERT_TRUE(winner);
    EXPECT_EQ(winner->position, 1);
    EXPECT_EQ(winner->classPosition, 1);
    EXPECT_EQ(winner->lapsComplete, 19);
    ASSERT_TRUE(info->session(1));
    // Comparing the optional with 2 also fails when it is empty, so no separate check is needed.
    EXPECT_EQ(info->session(1)->laps, 2);
}

// What differs between the embedded fixtures. Values that all of them share, such as the car
// number and the session type, stand in the test body.
struct EmbeddedCase
{
    const char* file;
    const char* track;
    const char* driver;
    double tankLitres;
};

class EmbeddedSessionTest : public testing::TestWithParam<EmbeddedCase>
{
};

TEST_P(EmbeddedSessionTest, ParsesCompletely)
{
    const EmbeddedCase c = GetParam();
    const auto info = parse(embeddedText(c.file));
    ASSERT_TRUE(info);
    EXPECT_EQ(info->track.name, c.track);
    EXPECT_TRUE(info->track.lengthM);
    ASSERT_EQ(info->drivers.size(), 1u);
    EXPECT_EQ(info->drivers[0].name, c.driver);
    EXPECT_EQ(info->drivers[0].number, "64");
    EXPECT_EQ(info->playerCarIdx, 0);
    ASSERT_TRUE(info->tankCapacity);
    EXPECT_NEAR(*info->tankCapacity, c.tankLitres, 1e-6);
    ASSERT_EQ(info->sessions.size(), 1u);
    EXPECT_EQ(info->sessions[0].type, "Offline Testing");
    // Open testing has neither a lap nor a time limit. Both must be empty, since a zero would read
    // as a session with nothing left.
    EXPECT_FALSE(info->sessions[0].laps);
    EXPECT_FALSE(info->sessions[0].timeSec);
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, EmbeddedSessionTest,
    testing::Values(
        EmbeddedCase{"monza-testing-memory.bin", "Autodromo Nazionale Monza", "George v Rensburg", 146.667},
        EmbeddedCase{"sebring-testing-memory.bin", "Sebring International Raceway", "Emilio Spatola", 110.0},
        EmbeddedCase{"redbullring-testing.ibt", "Red Bull Ring", "George v Rensburg", 146.667},
        EmbeddedCase{"tsukuba-first-lap.ibt", "Tsukuba Circuit 1k Outer", "Max Teichert2", 20.0}));

// Passes whether the header cannot be read, which gives empty text, or the text behind it is
// damaged: in both cases there must be no session, and a reason.
TEST(SessionParserTest, DamagedRecordingHasNoSession)
{
    std::string why;
    EXPECT_FALSE(race::parseSessionInfo(embeddedText("cut-off.ibt"), &why));
    EXPECT_FALSE(why.empty());
}

// A driver list of one driver whose values are written exactly as given.
std::string oneDriver(const std::string& name, const std::string& team = "Team",
                      const std::string& number = "\"7\"")
{
    // The values go in without quoting or escaping, which is the point of the quirk cases; a
    // caller who wants quotes passes them, as the default number does. The number and rating come
    // after the names, so a name that swallows the following lines shows up in them.
    return "---\nWeekendInfo:\n TrackName: test\n TrackLength: 2.00 km\n"
           "DriverInfo:\n DriverCarIdx: 3\n Drivers:\n"
           " - CarIdx: 3\n   UserName: " + name + "\n   TeamName: " + team +
           "\n   CarNumber: " + number + "\n   IRating: 1234\n\n...\n";
}

struct QuirkCase
{
    const char* what;
    std::string written;  // as the simulator writes it
    std::string expected; // what the name is
};

class SessionQuirkTest : public testing::TestWithParam<QuirkCase>
{
};

// The same text serves as driver and team name, so the reading is checked on two keys in a row.
TEST_P(SessionQuirkTest, NameReadAsWritten)
{
    const QuirkCase& c = GetParam();
    const auto info = parse(oneDriver(c.written, c.written));
    ASSERT_TRUE(info) << c.what;
    const race::Driver* d = info->driver(3);
    ASSERT_TRUE(d) << c.what;
    EXPECT_EQ(d->name, c.expected) << c.what;
    EXPECT_EQ(d->team, c.expected) << c.what;
    // The lines after it are read as they should be.
    EXPECT_EQ(d->number, "7") << c.what;
    EXPECT_EQ(d->iRating, 1234) << c.what;
}

// Most of these begin with, or contain, something that has a meaning of its own in YAML, such as
// an alias, a tag, a block literal or a comment, yet must come out unchanged, quotes and
// backslashes included. Only the last two change: the byte E9 becomes C3 A9 in UTF-8, and
// "Tab\tName\x01" becomes "Tab Name", the tab turned into a space and the 01 dropped.
INSTANTIATE_TEST_SUITE_P(
    Quirks, SessionQuirkTest,
    testing::Values(
        QuirkCase{"comma", ",Comma Racing", ",Comma Racing"},
        QuirkCase{"alias", "*Star Team", "*Star Team"},
        QuirkCase{"anchor", "&Co Motorsport", "&Co Motorsport"},
        QuirkCase{"tag", "!Bang", "!Bang"},
        QuirkCase{"directive", "%Percent", "%Percent"},
        QuirkCase{"reserved at", "@home racing", "@home racing"},
        QuirkCase{"backquote", "`tick", "`tick"},
        QuirkCase{"flow sequence", "[ABC] Racing", "[ABC] Racing"},
        QuirkCase{"flow mapping", "{x} Team", "{x} Team"},
        QuirkCase{"leading quote", "\"Fast\" Eddie", "\"Fast\" Eddie"},
        QuirkCase{"leading apostrophe", "'Kiwi' Jones", "'Kiwi' Jones"},
        QuirkCase{"apostrophe inside", "Ann O'Neil", "Ann O'Neil"},
        QuirkCase{"colon space inside", "Team: Red", "Team: Red"},
        QuirkCase{"comment mark inside", "Car #5 Racing", "Car #5 Racing"},
        QuirkCase{"trailing colon", "Racing:", "Racing:"},
        QuirkCase{"block literal", "| Pipe", "| Pipe"},
        QuirkCase{"folded", "> Arrow", "> Arrow"},
        QuirkCase{"dash alone", "-", "-"},
        QuirkCase{"question mark", "? Who", "? Who"},
        QuirkCase{"null word", "null", "null"},
        QuirkCase{"tilde", "~", "~"},
        QuirkCase{"backslash in quotes", "\"A\\B\"", "\"A\\B\""},
        QuirkCase{"Windows-1252", "J\xE9r\xF4me \x93Jay\x94", "J\xC3\xA9r\xC3\xB4me \xE2\x80\x9CJay\xE2\x80\x9D"},
        QuirkCase{"control character", std::string("Tab\tName\x01"), "Tab Name"}));

// A leading minus and digits must not turn the team into a number or a list item. The car number
// is text: read as an integer, "007" would come out as 7.
TEST(SessionParserTest, PlainNumbersAndQuotedNumbersStayAsTheyAre)
{
    const auto info = parse(oneDriver("Bob", "-12 Racing", "\"007\""));
    ASSERT_TRUE(info);
    EXPECT_EQ(info->driver(3)->team, "-12 Racing");
    EXPECT_EQ(info->driver(3)->number, "007");
}

// Qt sets the C locale from the environment on Linux: under a locale with
// a decimal comma the session's numbers still read with their point.
TEST(SessionParserTest, NumbersReadTheSameUnderADecimalCommaLocale)
{
    // Kept as a copy, because a later setlocale call may overwrite the string that the pointer
    // refers to.
    const std::string before = std::setlocale(LC_NUMERIC, nullptr);
    // A null result means the locale is not installed. The call has then changed nothing, so
    // skipping needs no restore.
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8"))
        GTEST_SKIP() << "no de_DE.UTF-8 locale here (scripts/setup.sh makes one)";
    const auto info = parse("---\nWeekendInfo:\n TrackName: test\n TrackLength: 5.41 km\n...\n");
    // Restored before the first ASSERT_TRUE, which could leave the test early and let the later
    // tests run under the decimal comma.
    std::setlocale(LC_NUMERIC, before.c_str());
    ASSERT_TRUE(info);
    ASSERT_TRUE(info->track.lengthM);
    // A conversion that obeys the locale would stop at the point, read 5 and give 5000 instead of
    // 5410.
    EXPECT_NEAR(*info->track.lengthM, 5410.0, 1e-6);
}

TEST(SessionParserTest, TextThatIsNoYamlIsRefusedWithAReason)
{
    std::string why;
    EXPECT_FALSE(race::parseSessionInfo("WeekendInfo:\n TrackName: x\n  bad indent: [\n", &why));
    // The reason has to say where the text went wrong. The two calls after it check only the
    // refusal; why may still hold text from an earlier call.
    EXPECT_NE(why.find("line"), std::string::npos) << why;
    EXPECT_FALSE(race::parseSessionInfo("", &why));
    EXPECT_FALSE(race::parseSessionInfo("just words", &why));
}

} // namespace
