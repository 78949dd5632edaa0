// Path lookup in the session-info text, on texts written out here.
#include "simlink/SessionInfoPath.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

// The text is laid out so that careless matching goes wrong. SessionNum 10 stands before
// SessionNum 1, so a filter {1} compared as a prefix would stop at Warmup; CurrentSessionNum ends
// in SessionNum, and SessionNumLapsToAvg begins with it. The dashes of the ResultsPositions list
// stand in the same column as its key, so equal indentation alone does not end that section. In
// the last name, \xe9 ends where it should because the letter after it is no hex digit; one from a
// to f would be taken into the escape.
const std::string kWeekend = "---\n"
                             "WeekendInfo:\n"
                             " TrackName: roadatlanta full\n"
                             " TrackID: 127\n"
                             " TrackConfigName: \"a b\"  \n"
                             " TrackCity: \n"
                             "SessionInfo:\n"
                             " CurrentSessionNum: 5\n"
                             " Sessions:\n"
                             " - SessionNum: 10\n"
                             "   SessionLaps: 99\n"
                             "   SessionType: Warmup\n"
                             " - SessionNum: 0\n"
                             "   SessionLaps: unlimited\n"
                             "   SessionNumLapsToAvg: 3\n"
                             "   SessionTime: 600.0000 sec\n"
                             "   SessionType: Practice\n"
                             "   ResultsPositions:\n"
                             "   - Position: 1\n"
                             "     CarIdx: 7\n"
                             "   - Position: 2\n"
                             "     CarIdx: 11\n"
                             " - SessionNum: 1\n"
                             "   SessionLaps: 12\n"
                             "   SessionTime: unlimited\n"
                             "   SessionType: Race\n"
                             "DriverInfo:\n"
                             " DriverCarIdx: 3\n"
                             " DriverCarFuelKgPerLtr: 0.750\n"
                             " Drivers:\n"
                             " - CarIdx: 1\n"
                             "   UserName: Eduardo P\xe9rez F.\n"
                             "...\n";

struct PathRow
{
    const char* label;
    std::string text;
    const char* path;
    // nullopt asks for no match at all; an empty string asks for a match whose value is empty, as
    // for TrackCity. The two must stay apart.
    std::optional<std::string> value;
};

// gtest finds this operator through the row's namespace and prints the label in the test's
// parameter text; without it a failure would show the raw bytes of the struct.
std::ostream& operator<<(std::ostream& out, const PathRow& row)
{
    return out << row.label;
}

class SessionInfoPathTest : public testing::TestWithParam<PathRow>
{
};

TEST_P(SessionInfoPathTest, FindsTheValueOrNothing)
{
    const PathRow& row = GetParam();
    // The result is a string_view and owns no bytes, so the row is held by reference to the stored
    // parameter, which outlives the checks, and the value is copied into a std::string only to be
    // compared.
    const std::optional<std::string_view> found = simlink::findSessionValue(row.text, row.path);
    // Fatal on purpose: if something were found where the row expects nothing, going on would
    // dereference the empty row.value below.
    ASSERT_EQ(found.has_value(), row.value.has_value());
    if (found) {
        EXPECT_EQ(std::string(*found), *row.value);
    }
}

// A filter picks the list entry whose key has exactly that value, and the rest of the path is
// looked up inside it: SessionNum:{0}, then ResultsPositions:Position:{2}CarIdx: passes over
// CarIdx 7 and gives 11. A path that ends in its filter gives the filtered value itself. Malformed
// paths give nothing instead of a near match. In A:B:Z: the line Y: is less indented than the
// inside of B, so the Z below it is never reached, though Y:Z: finds it.
INSTANTIATE_TEST_SUITE_P(
    Paths, SessionInfoPathTest,
    testing::Values(
        PathRow{"top-level key", kWeekend, "WeekendInfo:TrackName:", "roadatlanta full"},
        PathRow{"quotes and trailing blanks stay", kWeekend,
                "WeekendInfo:TrackConfigName:", "\"a b\"  "},
        PathRow{"empty value", kWeekend, "WeekendInfo:TrackCity:", ""},
        PathRow{"list entry by filter", kWeekend,
                "SessionInfo:Sessions:SessionNum:{1}SessionType:", "Race"},
        PathRow{"filter matches the whole value, not a prefix", kWeekend,
                "SessionInfo:Sessions:SessionNum:{1}SessionLaps:", "12"},
        PathRow{"first entry after a non-matching one", kWeekend,
                "SessionInfo:Sessions:SessionNum:{0}SessionLaps:", "unlimited"},
        PathRow{"sibling key of the entry", kWeekend,
                "SessionInfo:Sessions:SessionNum:{0}SessionTime:", "600.0000 sec"},
        PathRow{"a key is matched with its colon", kWeekend, "SessionInfo:Sessions:SessionNum:{3}",
                std::nullopt},
        PathRow{"a key must begin the line", kWeekend, "SessionInfo:SessionNum:{5}", std::nullopt},
        PathRow{"a key after the indentation", kWeekend, "SessionInfo:CurrentSessionNum:", "5"},
        PathRow{"nested list inside an entry", kWeekend,
                "SessionInfo:Sessions:SessionNum:{0}ResultsPositions:Position:{2}CarIdx:", "11"},
        PathRow{"path ending in a filter gives that value", kWeekend,
                "SessionInfo:Sessions:SessionNum:{1}", "1"},
        PathRow{"no such entry: the next section ends the search", kWeekend,
                "SessionInfo:Sessions:SessionNum:{2}SessionType:", std::nullopt},
        PathRow{"bytes above 127 pass unchanged", kWeekend,
                "DriverInfo:Drivers:CarIdx:{1}UserName:", "Eduardo P\xe9rez F."},
        PathRow{"missing key", kWeekend, "WeekendInfo:TrackState:", std::nullopt},
        PathRow{"missing first key", kWeekend, "CameraInfo:Groups:", std::nullopt},
        PathRow{"key without its colon", kWeekend, "WeekendInfo:TrackName", std::nullopt},
        PathRow{"filter without closing brace", kWeekend,
                "SessionInfo:Sessions:SessionNum:{1SessionType:", std::nullopt},
        PathRow{"empty path", kWeekend, "", std::nullopt},
        PathRow{"empty key", kWeekend, "WeekendInfo::TrackName:", std::nullopt},
        PathRow{"shallower line ends the search", "A:\n B:\n  C: 1\nY:\n Z: 3\n",
                "A:B:Z:", std::nullopt},
        PathRow{"same key found in its own section", "A:\n B:\n  C: 1\nY:\n Z: 3\n", "Y:Z:", "3"},
        PathRow{"CRLF line ends", "W:\r\n T: x y\r\n N: 2\r\n", "W:N:", "2"},
        PathRow{"CRLF value has no CR", "W:\r\n T: x y\r\n", "W:T:", "x y"},
        PathRow{"CR line ends", "W:\r T: z\r", "W:T:", "z"},
        PathRow{"blank lines inside a section", "W:\r\n\r\n T: v\r\n", "W:T:", "v"},
        PathRow{"no blank after the colon", "W:\n T:v\n", "W:T:", "v"},
        PathRow{"several blanks after the colon", "W:\n T:    v w\n", "W:T:", "v w"},
        PathRow{"last line without a line end", "W:\n T: end", "W:T:", "end"},
        PathRow{"empty text", "", "W:T:", std::nullopt}));

struct BufferRow
{
    const char* label;
    std::size_t valueLength;
    // Room for characters without the terminator: the buffer handed over must hold one byte more
    // than this.
    int size;
    // 1 when the value was copied, otherwise minus the length it would have needed, so a caller
    // can tell how much room to provide.
    int result;
};

std::ostream& operator<<(std::ostream& out, const BufferRow& row)
{
    return out << row.label;
}

class SessionValueBufferTest : public testing::TestWithParam<BufferRow>
{
};

TEST_P(SessionValueBufferTest, CopiesOrReportsTheNeededLength)
{
    const BufferRow& row = GetParam();
    const std::string value(row.valueLength, 'v');
    // The N line behind the value makes the line end, not the end of the text, decide where the
    // value stops.
    const std::string text = "W:\n T: " + value + "\n N: 1\n";
    // One byte beyond size is for the terminator. The # filling makes a zero byte found later one
    // that the call wrote.
    std::string buffer(static_cast<std::size_t>(row.size) + 1, '#');

    EXPECT_EQ(simlink::copySessionValue(text, "W:T:", buffer.data(), row.size), row.result);
    if (row.result == 1) {
        EXPECT_EQ(std::string(buffer.c_str()), value);
        // For the row that exactly fills the buffer this is index 2048, the last of 2049 bytes, so
        // the terminator lies just past size.
        EXPECT_EQ(buffer[row.valueLength], '\0');
    } else {
        // A value that does not fit leaves an empty string, not a cut-off one. This holds even
        // with size 0, where the first byte is still written.
        EXPECT_EQ(buffer[0], '\0');
    }
}

// 2048 and 2049 stand on either side of the limit. With size 0 an empty value still succeeds,
// since it needs only the terminator, while three characters give -3.
INSTANTIATE_TEST_SUITE_P(Buffers, SessionValueBufferTest,
                         testing::Values(BufferRow{"fits", 5, 2048, 1},
                                         BufferRow{"exactly fills the buffer", 2048, 2048, 1},
                                         BufferRow{"one byte too long", 2049, 2048, -2049},
                                         BufferRow{"much too long", 5000, 2048, -5000},
                                         BufferRow{"empty value, no room", 0, 0, 1},
                                         BufferRow{"no room", 3, 0, -3}));

TEST(SessionValueCopyTest, AbsentPathGivesZeroAndAnEmptyBuffer)
{
    // Eight bytes for a size of 7, again with one for the terminator; the x filling shows that the
    // first byte gets cleared.
    char buffer[8] = "xxxxxxx";
    EXPECT_EQ(simlink::copySessionValue(kWeekend, "WeekendInfo:Nope:", buffer, 7), 0);
    EXPECT_EQ(buffer[0], '\0');
    // The key exists in the text, so the 0 here and in the next call comes from the unusable
    // arguments: a null buffer or a negative size is answered like an absent path.
    EXPECT_EQ(simlink::copySessionValue(kWeekend, "WeekendInfo:TrackName:", nullptr, 7), 0);
    EXPECT_EQ(simlink::copySessionValue(kWeekend, "WeekendInfo:TrackName:", buffer, -1), 0);
}

} // namespace
