/*
 * Pins down the text frames of the bench's wire format from both sides. buildFrame() is compared
 * with frames written out by hand, and its output then feeds scanFrame(), which has to tell a
 * whole frame from one still arriving and from one that can never become valid. A reader depends
 * on that difference: it waits for more bytes after Incomplete, but would wait in vain on
 * Malformed.
 */
#include "bench/WireFrame.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct BuildCase
{
    int command;
    int clientId;
    std::string payload;
    std::string frame;
};

class BuildFrame : public ::testing::TestWithParam<BuildCase>
{
};

TEST_P(BuildFrame, MatchesTheWireLayout)
{
    const BuildCase& c = GetParam();
    EXPECT_EQ(wire::buildFrame(c.command, c.clientId, c.payload), c.frame);
}

// The length covers what follows its own ";" up to and including the last one: "202;000005;abc;"
// is 15 bytes, and an empty payload leaves 12. The last row shows that a payload is not escaped,
// even where it holds the frame's own signs.
INSTANTIATE_TEST_SUITE_P(
    Frames, BuildFrame,
    ::testing::Values(BuildCase{202, 5, "abc", "@000015;202;000005;abc;"},
                      BuildCase{207, 1, "", "@000012;207;000001;;"},
                      BuildCase{208, 999999, "", "@000012;208;999999;;"},
                      // Length counts UTF-8 bytes: "é" is two.
                      BuildCase{202, 5, "\xc3\xa9", "@000014;202;000005;\xc3\xa9;"},
                      BuildCase{201, 0, "a;@%1", "@000017;201;000000;a;@%1;"}));

TEST(ScanFrame, FindsEachFrameOfAStreamCutAnywhere)
{
    // The payloads hold line breaks and a ";", so a scanner that looks for the end instead of
    // using the length fails. The frames are 35 and 23 bytes: cuts 0 to 34 leave the first
    // incomplete, 35 to 57 the second, and only 58 completes both.
    const std::string first = wire::buildFrame(207, 42, "{\n    \"a\": 1\n}\n");
    const std::string second = wire::buildFrame(208, 43, "x;y");
    const std::string stream = first + second;
    for (std::size_t cut = 0; cut <= stream.size(); ++cut) {
        SCOPED_TRACE("cut at " + std::to_string(cut));
        wire::Frame frame;
        const std::string_view head(stream.data(), cut);
        const wire::ScanResult r = wire::scanFrame(head, frame);
        if (cut < first.size()) {
            EXPECT_EQ(r, wire::ScanResult::Incomplete);
            continue;
        }
        ASSERT_EQ(r, wire::ScanResult::Complete);
        EXPECT_EQ(frame.command, 207);
        EXPECT_EQ(frame.clientId, 42);
        EXPECT_EQ(frame.payload, "{\n    \"a\": 1\n}\n");
        // Stops the test on a wrong size, since the next substr() relies on it.
        ASSERT_EQ(frame.size, first.size());
        // substr() reads frame.size before the scan overwrites frame. At cut 35 the rest is empty,
        // which must count as Incomplete.
        const wire::ScanResult rest = wire::scanFrame(head.substr(frame.size), frame);
        if (cut < stream.size()) {
            EXPECT_EQ(rest, wire::ScanResult::Incomplete);
        } else {
            ASSERT_EQ(rest, wire::ScanResult::Complete);
            EXPECT_EQ(frame.command, 208);
            EXPECT_EQ(frame.clientId, 43);
            EXPECT_EQ(frame.payload, "x;y");
        }
    }
}

class MalformedFrame : public ::testing::TestWithParam<std::string>
{
};

TEST_P(MalformedFrame, IsReportedNotWaitedFor)
{
    wire::Frame frame;
    EXPECT_EQ(wire::scanFrame(GetParam(), frame), wire::ScanResult::Malformed);
}

// The shortest body is 12 bytes, so a length of 11 is wrong although the bytes sent match it.
INSTANTIATE_TEST_SUITE_P(Frames, MalformedFrame,
                         ::testing::Values("x@000012;207;000001;;",  // junk in front
                                           "@00001x;207;000001;;",   // length not a number
                                           "@000011;207;000001;",    // body shorter than a header
                                           "@000012x207;000001;;",   // no ";" after the length
                                           "@000012;207;000001;x",   // no closing ";"
                                           "@000012;2x7;000001;;")); // command not a number

} // namespace
