// The layout reader on byte spans: the recordings, disk records, damaged
// blocks, value conversions and the broadcast parameters.
//
// Expected fixture numbers were read from the files with a separate Python
// struct script (header fields, variable headers, the newest buffer's bytes),
// not with the code under test.
#include "telemetry/LayoutReader.h"
#include "simlink/BroadcastMessage.h"
#include "tests/simlink/support/LiveSimulator.h"
#include "telemetry/SampleValues.h"
#include "tests/simlink/support/TelemetryImage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>

using simlink::ByteView;
using simlink::VarType;

namespace {

// The view borrows the vector's storage, so the vector must outlive it, and a view taken before a
// resize must not be used after it. The tests call this anew for each read instead of keeping a
// view across a resize.
ByteView viewOf(const std::vector<std::uint8_t>& bytes)
{
    return {bytes.data(), bytes.size()};
}

// Rows are filled by position, and the fields from sessionInfoUpdate to newestOffset share one
// type, so a swapped pair still compiles and shows up only as a failed comparison.
struct RecordingHeaderRow
{
    const char* fixture;
    std::int32_t sessionInfoUpdate;
    std::int32_t sessionInfoLen;
    std::int32_t sessionInfoOffset;
    std::int32_t numVars;
    std::int32_t varHeaderOffset;
    std::int32_t numBuf;
    std::int32_t bufLen;
    std::int32_t newestTick;
    // Counted from the start of the file, like the other header offsets. In the .ibt row it is
    // 39888 + 13876 = 53764, the end of the session text.
    std::int32_t newestOffset;
    // One variable header, to check where they were read from.
    const char* varName;
    int varIndex;
    std::int32_t varOffset;
};

// GoogleTest finds this through the row's namespace and names the fixture in a failure message.
// Without it the row would be printed as raw bytes.
std::ostream& operator<<(std::ostream& out, const RecordingHeaderRow& row)
{
    return out << row.fixture;
}

class RecordingHeaderTest : public testing::TestWithParam<RecordingHeaderRow>
{
};

TEST_P(RecordingHeaderTest, ReadsHeaderAndVariableHeaders)
{
    const RecordingHeaderRow& row = GetParam();
    const std::vector<std::uint8_t> bytes = simtest::readFixture(row.fixture);
    const std::optional<simlink::Layout> layout = simlink::readLayout(viewOf(bytes));
    // Must be fatal, since the next line dereferences the optional.
    ASSERT_TRUE(layout);
    const simlink::Header& h = layout->header;
    EXPECT_EQ(h.ver, 2);
    EXPECT_TRUE(h.connected());
    EXPECT_EQ(h.tickRate, 60);
    EXPECT_EQ(h.sessionInfoUpdate, row.sessionInfoUpdate);
    EXPECT_EQ(h.sessionInfoLen, row.sessionInfoLen);
    EXPECT_EQ(h.sessionInfoOffset, row.sessionInfoOffset);
    EXPECT_EQ(h.numVars, row.numVars);
    EXPECT_EQ(h.varHeaderOffset, row.varHeaderOffset);
    EXPECT_EQ(h.numBuf, row.numBuf);
    EXPECT_EQ(h.bufLen, row.bufLen);
    // The flag keeps the loop from passing on nothing: if all ticks read lower than expected, the
    // upper bound in the loop would still hold, and just the missing match would show the error.
    bool foundNewest = false;
    for (int i = 0; i < h.numBuf; ++i) {
        EXPECT_LE(h.buffers[i].tickCount, row.newestTick);
        if (h.buffers[i].tickCount == row.newestTick) {
            EXPECT_EQ(h.buffers[i].offset, row.newestOffset);
            foundNewest = true;
        }
    }
    EXPECT_TRUE(foundNewest);

    // Equal counts hold here because these recordings use known types throughout. With an unknown
    // type the list is shorter than numVars, as UnknownTypeTest shows. A mismatch has to stop the
    // test, because the lines below index the list.
    ASSERT_EQ(layout->vars.size(), static_cast<std::size_t>(row.numVars));
    EXPECT_STREQ(layout->vars[0].name, "SessionTime");
    EXPECT_EQ(layout->vars[0].type, VarType::Double);
    EXPECT_EQ(layout->indexOf(row.varName), row.varIndex);
    EXPECT_EQ(layout->vars[static_cast<std::size_t>(row.varIndex)].offset, row.varOffset);
    // A name that is not there gives -1, and so does an empty name, which must not match as a
    // prefix of the first variable.
    EXPECT_EQ(layout->indexOf("WeatherType"), -1);
    EXPECT_EQ(layout->indexOf(""), -1);
}

// The offsets can be checked against each other. In the .ibt row 276 variable headers of 144 bytes
// start at 144 and end at 144 + 276 * 144 = 39888, where the text starts. In the two memory rows
// the text comes first, and 112 + 524288 = 524400 is where the variable headers start.
INSTANTIATE_TEST_SUITE_P(
    Fixtures, RecordingHeaderTest,
    testing::Values(RecordingHeaderRow{"monza-testing-memory.bin", 3, 524288, 112, 323, 524400, 3,
                                       8154, 2005, 1138800, "FuelLevel", 291, 7706},
                    RecordingHeaderRow{"sebring-testing-memory.bin", 39, 524288, 112, 335, 524400,
                                       3, 7827, 191710, 1138800, "FuelLevel", 281, 7451},
                    RecordingHeaderRow{"redbullring-testing.ibt", 0, 13876, 39888, 276, 144, 1,
                                       1072, 54661, 53764, "FuelLevel", 237, 916}));

TEST(DiskRecordingTest, ReadsSubHeaderAndRecords)
{
    const std::vector<std::uint8_t> bytes = simtest::readFixture("redbullring-testing.ibt");
    const std::optional<simlink::DiskRecording> rec = simlink::readDiskRecording(viewOf(bytes));
    ASSERT_TRUE(rec);
    EXPECT_EQ(rec->disk.sessionStartDate, 1719258336);
    EXPECT_EQ(rec->disk.sessionStartTime, 932.000000635264);
    EXPECT_EQ(rec->disk.sessionEndTime, 938.4833339685914);
    EXPECT_EQ(rec->disk.lapCount, 1);
    EXPECT_EQ(rec->disk.recordCount, 390);
    // recordCount is what the file claims, availableRecords what its length really holds. They
    // agree for a complete file and part in the cut-short test below.
    EXPECT_EQ(rec->availableRecords, 390);

    const simlink::Layout& layout = rec->layout;
    const int sessionTime = layout.indexOf("SessionTime");
    const int fuel = layout.indexOf("FuelLevel");
    const int fuelPct = layout.indexOf("FuelLevelPct");
    const ByteView file = viewOf(bytes);
    // record() gives a view of one record inside the file, which the sample reads then treat like
    // a live buffer. Record i starts at 53764 + i * 1072, so record 389 starts at 470772.
    EXPECT_EQ(simlink::sampleDouble(layout, rec->record(file, 0), sessionTime, 0),
              932.000000635264);
    EXPECT_EQ(simlink::sampleFloat(layout, rec->record(file, 0), fuel, 0), 60.0f);
    // One record on is one tick at 60 per second, about 0.016667 s later. By record 389 that adds
    // up to 389 / 60 = 6.48333 s, which is the end time in the sub-header.
    EXPECT_EQ(simlink::sampleDouble(layout, rec->record(file, 1), sessionTime, 0),
              932.0166673019306);
    EXPECT_EQ(simlink::sampleDouble(layout, rec->record(file, 389), sessionTime, 0),
              938.4833339685914);
    EXPECT_EQ(simlink::sampleFloat(layout, rec->record(file, 389), fuel, 0), 59.99668502807617f);
    EXPECT_EQ(simlink::sampleFloat(layout, rec->record(file, 389), fuelPct, 0),
              0.4090682864189148f);
    // One past the last record and a negative index both give a view with a null pointer, so a
    // caller can tell the end without knowing the count.
    EXPECT_EQ(rec->record(file, 390).data, nullptr);
    EXPECT_EQ(rec->record(file, -1).data, nullptr);

    const std::string_view text = simlink::sessionInfoText(file, layout.header);
    EXPECT_EQ(text.size(), 13876u); // fills its whole length, no zero byte
    // The first 16 and the last 5 characters are compared to pin both ends of the text: a start or
    // length off by one byte would shift them.
    EXPECT_EQ(text.substr(0, 16), "---\nWeekendInfo:");
    EXPECT_EQ(text.substr(text.size() - 5), "\n...\n");
}

TEST(DiskRecordingTest, CutShortRecordingOffersTheRecordsThatAreThere)
{
    std::vector<std::uint8_t> bytes = simtest::readFixture("redbullring-testing.ibt");
    // That leaves 60000 - 53764 = 6236 bytes of records, which is 5 whole ones (5360 bytes) and
    // 876 bytes of a sixth that must not be offered.
    bytes.resize(60000); // records start at 53764, 1072 bytes each
    const std::optional<simlink::DiskRecording> rec = simlink::readDiskRecording(viewOf(bytes));
    ASSERT_TRUE(rec);
    // The count in the sub-header is passed on as stored, so loops over a damaged file have to go
    // by availableRecords.
    EXPECT_EQ(rec->disk.recordCount, 390);
    EXPECT_EQ(rec->availableRecords, 5);
    EXPECT_NE(rec->record(viewOf(bytes), 4).data, nullptr);
    EXPECT_EQ(rec->record(viewOf(bytes), 5).data, nullptr);

    // At 50000 bytes the session text, which runs to 53764, is cut as well, so the plain layout is
    // refused along with the disk recording.
    bytes.resize(50000); // not even the first record
    EXPECT_FALSE(simlink::readDiskRecording(viewOf(bytes)));
    EXPECT_FALSE(simlink::readLayout(viewOf(bytes)));
}

TEST(DamagedRecordingTest, CutOffFileAndNoiseAreRejected)
{
    const std::vector<std::uint8_t> cutOff = simtest::readFixture("cut-off.ibt");
    EXPECT_FALSE(simlink::readLayout(viewOf(cutOff)));
    EXPECT_FALSE(simlink::readDiskRecording(viewOf(cutOff)));
    // An empty view has a null pointer and length zero, so the length must be checked before the
    // first byte is read.
    EXPECT_FALSE(simlink::readLayout({}));
    EXPECT_FALSE(simlink::readDiskRecording({}));

    // The standard fixes the output of mt19937 for a given seed, so each run sees the same noise,
    // and the seed in the message is enough to repeat a failure. Sizes go from 4096 to 81920
    // bytes, more than a header needs, so it is the content that gets these blocks refused.
    for (unsigned seed = 1; seed <= 20; ++seed) {
        std::mt19937 random(seed);
        std::vector<std::uint8_t> noise(4096 * seed);
        for (auto& b : noise)
            b = static_cast<std::uint8_t>(random());
        EXPECT_FALSE(simlink::readLayout(viewOf(noise))) << "seed " << seed;
    }
}

// A small block laid out like the simulator's, to be damaged one field at a time.
struct Mutation
{
    const char* label;
    // Changes the block in place and may resize it. It runs on the finished block, so it can work
    // out its values from the fields already stored there.
    std::function<void(std::vector<std::uint8_t>&)> apply;
    // Whether readLayout must still give a layout after the change.
    bool fits;
};

std::ostream& operator<<(std::ostream& out, const Mutation& m)
{
    return out << m.label;
}

// At this place the header stores where the variable headers start, not the headers themselves.
// setVar therefore reads this field first and then steps over one variable header to reach the
// second.
constexpr int kVarHeaders = 28; // header offsets of the fields below
// Does no bounds check: four bytes must exist from the given place on.
std::int32_t field(const std::vector<std::uint8_t>& b, int at)
{
    return simlink::loadInt32(&b[at]);
}
// Takes 64 bits so that sums made with size() can be passed without a cast, then stores the low 32
// bits. The values used here fit into 32 bits.
void set(std::vector<std::uint8_t>& b, std::size_t at, std::int64_t v)
{
    simtest::storeInt32(&b[at], static_cast<std::int32_t>(v));
}
// Field of the second variable header (FuelLevel, a float).
void setVar(std::vector<std::uint8_t>& b, int fieldOffset, std::int64_t v)
{
    set(b, field(b, kVarHeaders) + simlink::kVarHeaderSize + fieldOffset, v);
}
// Signed, so that differences such as size(b) - field(b, textOffsetAt) are plain signed arithmetic
// and cannot wrap around as they would with size_t.
std::int64_t size(const std::vector<std::uint8_t>& b)
{
    return static_cast<std::int64_t>(b.size());
}

std::vector<std::uint8_t> smallBlock()
{
    simtest::TelemetryImage image(
        {{"SessionTime", VarType::Double}, {"FuelLevel", VarType::Float}, {"Gear", VarType::Int}},
        "---\nWeekendInfo:\n TrackName: test\n...\n");
    std::vector<std::uint8_t> block = image.build(7, {{"FuelLevel", 5.0}});
    // Without this room the intact block might already end with its last buffer, and the case that
    // stretches the buffers exactly to the end would test nothing new.
    block.resize(block.size() + 64); // room after the last buffer
    return block;
}

class DamagedLayoutTest : public testing::TestWithParam<Mutation>
{
};

TEST_P(DamagedLayoutTest, LayoutFitsOnlyWhenEverythingLiesInside)
{
    // Each case starts from a fresh block, so one mutation never adds to another.
    std::vector<std::uint8_t> block = smallBlock();
    GetParam().apply(block);
    EXPECT_EQ(simlink::readLayout(viewOf(block)).has_value(), GetParam().fits);
}

const int bufLenAt = 36, numBufAt = 32, textLenAt = 16, textOffsetAt = 20, numVarsAt = 24;
// A buffer's entry in the header holds its tick and, four bytes later, its offset. Index 2 is the
// third buffer, which lies last in the block.
const int buffer2At = static_cast<int>(simlink::bufferTickOffset(2)) + 4;

// Limits are tested in pairs. With bufLen = size - start the last buffer ends exactly at the end
// and fits, and one byte more does not. The huge values are for sums that leave 32 bits: offset
// 0x7FFFFFF0 plus a buffer of at least 16 bytes passes the largest int, and 0x7FFFFFFF floats of 4
// bytes would wrap to a size of -4, which looks as if it fitted.
INSTANTIATE_TEST_SUITE_P(
    Mutations, DamagedLayoutTest,
    testing::Values(
        Mutation{"intact", [](auto&) {}, true},
        Mutation{"header cut short", [](auto& b) { b.resize(simlink::kHeaderSize - 1); }, false},
        Mutation{"version 0", [](auto& b) { set(b, 0, 0); }, false},
        Mutation{"version 1", [](auto& b) { set(b, 0, 1); }, true},
        Mutation{"numBuf 0", [](auto& b) { set(b, numBufAt, 0); }, false},
        Mutation{"numBuf 5", [](auto& b) { set(b, numBufAt, 5); }, false},
        Mutation{"numBuf 9", [](auto& b) { set(b, numBufAt, 9); }, false},
        Mutation{"numBuf negative", [](auto& b) { set(b, numBufAt, -1); }, false},
        Mutation{"bufLen 0", [](auto& b) { set(b, bufLenAt, 0); }, false},
        Mutation{"bufLen negative", [](auto& b) { set(b, bufLenAt, -16); }, false},
        Mutation{"last buffer ends at the end",
                 [](auto& b) { set(b, bufLenAt, size(b) - field(b, buffer2At)); }, true},
        Mutation{"last buffer one byte beyond",
                 [](auto& b) { set(b, bufLenAt, size(b) - field(b, buffer2At) + 1); }, false},
        Mutation{"buffer offset beyond the end", [](auto& b) { set(b, buffer2At, size(b)); },
                 false},
        Mutation{"buffer offset negative", [](auto& b) { set(b, buffer2At, -8); }, false},
        Mutation{"buffer offset huge", [](auto& b) { set(b, buffer2At, 0x7FFFFFF0); }, false},
        Mutation{"text ends at the end",
                 [](auto& b) { set(b, textLenAt, size(b) - field(b, textOffsetAt)); }, true},
        Mutation{"text one byte beyond",
                 [](auto& b) { set(b, textLenAt, size(b) - field(b, textOffsetAt) + 1); }, false},
        Mutation{"text length negative", [](auto& b) { set(b, textLenAt, -1); }, false},
        Mutation{"text offset negative", [](auto& b) { set(b, textOffsetAt, -112); }, false},
        Mutation{"text offset huge", [](auto& b) { set(b, textOffsetAt, 0x7FFFFFFF); }, false},
        Mutation{"numVars negative", [](auto& b) { set(b, numVarsAt, -1); }, false},
        Mutation{"numVars huge", [](auto& b) { set(b, numVarsAt, 0x7FFFFFFF); }, false},
        Mutation{"variable headers beyond the end", [](auto& b) { set(b, kVarHeaders, size(b)); },
                 false},
        // Left out of the layout, the others read as usual (see UnknownTypeTest).
        Mutation{"variable type unknown", [](auto& b) { setVar(b, 0, 6); }, true},
        Mutation{"variable type negative", [](auto& b) { setVar(b, 0, -1); }, true},
        Mutation{"variable type unknown, offset beyond its buffer",
                 [](auto& b) {
                     // In a variable header the type is at 0, the offset at 4 and the count at 8.
                     // An unknown type has no known size, so the variable is dropped before its
                     // place is checked, and even an offset 100 bytes beyond the buffer does not
                     // cost the whole layout.
                     setVar(b, 0, 6);
                     setVar(b, 4, field(b, bufLenAt) + 100);
                 },
                 true},
        Mutation{"variable ends at the buffer's end",
                 [](auto& b) { setVar(b, 4, field(b, bufLenAt) - 4); }, true},
        Mutation{"variable one byte beyond its buffer",
                 [](auto& b) { setVar(b, 4, field(b, bufLenAt) - 3); }, false},
        Mutation{"variable offset negative", [](auto& b) { setVar(b, 4, -4); }, false},
        Mutation{"variable count huge", [](auto& b) { setVar(b, 8, 0x7FFFFFFF); }, false},
        Mutation{"variable count negative", [](auto& b) { setVar(b, 8, -1); }, false},
        Mutation{"variable count 0", [](auto& b) { setVar(b, 8, 0); }, true}));

TEST(UnknownTypeTest, VariableIsLeftOutAndTheOthersKeepTheirPlaces)
{
    std::vector<std::uint8_t> block = smallBlock();
    setVar(block, 0, 9); // FuelLevel, the second of three
    const std::optional<simlink::Layout> layout = simlink::readLayout(viewOf(block));
    ASSERT_TRUE(layout);
    // The header keeps the stored count of 3 while the list has 2 entries, so loops over the
    // variables must use the size of the list.
    EXPECT_EQ(layout->header.numVars, 3);
    ASSERT_EQ(layout->vars.size(), 2u);
    EXPECT_EQ(layout->indexOf("FuelLevel"), -1);
    EXPECT_EQ(layout->indexOf("SessionTime"), 0);
    // Gear moves up from index 2 to 1, but its bytes stay at 12, after the 8-byte double and the
    // 4-byte float that was left out. An index therefore belongs to the layout it was looked up
    // in.
    EXPECT_EQ(layout->indexOf("Gear"), 1);
    EXPECT_EQ(layout->vars[1].offset, 12);
    EXPECT_EQ(layout->vars[1].type, VarType::Int);
}

TEST(VariableNameTest, FullLengthNameWithoutZeroByte)
{
    // A name of the full length leaves no room for a zero byte in its field, so the reader has to
    // stop at the field's size. The name with one more letter must not match on its first
    // kVarNameSize characters.
    const std::string name(simlink::kVarNameSize, 'N');
    simtest::TelemetryImage image({{name, VarType::Int}}, "");
    const std::vector<std::uint8_t> block = image.build(1, {});
    const std::optional<simlink::Layout> layout = simlink::readLayout(viewOf(block));
    ASSERT_TRUE(layout);
    EXPECT_EQ(layout->indexOf(name), 0);
    EXPECT_EQ(layout->indexOf(name + "N"), -1);
}

// One stored value and what each read makes of it.
struct ConversionRow
{
    const char* label;
    VarType type;
    // Given as a double for all types and written by the image as the row's type. A double holds
    // each 32-bit integer exactly, so nothing is lost on the way in.
    double stored;
    int asInt;
    float asFloat;
    double asDouble;
    bool asBool;
};

std::ostream& operator<<(std::ostream& out, const ConversionRow& row)
{
    return out << row.label;
}

class ConversionTest : public testing::TestWithParam<ConversionRow>
{
};

TEST_P(ConversionTest, ReadsConvertTheStoredType)
{
    const ConversionRow& row = GetParam();
    // Value comes second on purpose: a read that ignored the index or the variable's offset would
    // take the bytes of Other.
    simtest::TelemetryImage image({{"Other", VarType::Double}, {"Value", row.type}}, "");
    const std::vector<std::uint8_t> block = image.build(1, {{"Value", row.stored}});
    const std::optional<simlink::Layout> layout = simlink::readLayout(viewOf(block));
    ASSERT_TRUE(layout);
    // The view covers one buffer, the one build() wrote last, because variable offsets count from
    // the start of a buffer and not of the block. It points into block, which must stay alive and
    // unresized.
    const ByteView sample{block.data() + image.bufferOffset(image.lastBuffer()),
                          static_cast<std::size_t>(image.bufLen())};

    EXPECT_EQ(simlink::sampleInt(*layout, sample, 1, 0), row.asInt);
    // NaN is not equal to itself, so EXPECT_EQ would fail even on a correct read. The float column
    // decides for both reads, so a NaN row must have NaN in both columns.
    if (std::isnan(row.asFloat)) {
        EXPECT_TRUE(std::isnan(simlink::sampleFloat(*layout, sample, 1, 0)));
        EXPECT_TRUE(std::isnan(simlink::sampleDouble(*layout, sample, 1, 0)));
    } else {
        EXPECT_EQ(simlink::sampleFloat(*layout, sample, 1, 0), row.asFloat);
        EXPECT_EQ(simlink::sampleDouble(*layout, sample, 1, 0), row.asDouble);
    }
    // Not the same as a nonzero int read: -2.75 reads as int -2 and yet as false. Float and double
    // values are true from 1 upwards, while an int of -5 is true because it is not zero.
    EXPECT_EQ(simlink::sampleBool(*layout, sample, 1, 0), row.asBool);
}

// Reads beyond the int range stop at these limits. In C++ converting such a floating-point value
// straight to int is undefined, so the range must be checked before the cast, and NaN, which reads
// as 0, needs its own check.
constexpr int kIntMax = std::numeric_limits<int>::max();
constexpr int kIntMin = std::numeric_limits<int>::min();
constexpr float kInf = std::numeric_limits<float>::infinity();
const double kNan = std::numeric_limits<double>::quiet_NaN();

// The bit field row shows three results from one value: 2147483664 is 2^31 + 16. As an int the
// same bits are -2147483648 + 16 = -2147483632. Floats of that size are 256 apart, so the 16 is
// rounded away, while a double keeps it.
INSTANTIATE_TEST_SUITE_P(
    Types, ConversionTest,
    testing::Values(
        ConversionRow{"char 65", VarType::Char, 65, 65, 65.0f, 65.0, true},
        ConversionRow{"char 255 is signed", VarType::Char, 255, -1, -1.0f, -1.0, true},
        ConversionRow{"char 0", VarType::Char, 0, 0, 0.0f, 0.0, false},
        ConversionRow{"bool true", VarType::Bool, 1, 1, 1.0f, 1.0, true},
        ConversionRow{"bool false", VarType::Bool, 0, 0, 0.0f, 0.0, false},
        ConversionRow{"int 255", VarType::Int, 255, 255, 255.0f, 255.0, true},
        ConversionRow{"int negative", VarType::Int, -5, -5, -5.0f, -5.0, true},
        ConversionRow{"int 0", VarType::Int, 0, 0, 0.0f, 0.0, false},
        ConversionRow{"bit field with the highest bit", VarType::BitField, 2147483664.0,
                      -2147483632, 2147483648.0f, 2147483664.0, true},
        ConversionRow{"bit field start lights", VarType::BitField, 268698112, 268698112,
                      268698112.0f, 268698112.0, true},
        ConversionRow{"float truncates toward zero", VarType::Float, 2.75, 2, 2.75f, 2.75, true},
        ConversionRow{"negative float truncates toward zero", VarType::Float, -2.75, -2, -2.75f,
                      -2.75, false},
        ConversionRow{"float below 1 is false", VarType::Float, 0.5, 0, 0.5f, 0.5, false},
        ConversionRow{"float 1 is true", VarType::Float, 1.0, 1, 1.0f, 1.0, true},
        ConversionRow{"float beyond the int range", VarType::Float, 3e9, kIntMax, 3e9f,
                      static_cast<double>(3e9f), true},
        ConversionRow{"float below the int range", VarType::Float, -3e9, kIntMin, -3e9f,
                      static_cast<double>(-3e9f), false},
        ConversionRow{"float NaN", VarType::Float, kNan, 0, std::nanf(""), kNan, false},
        ConversionRow{"double", VarType::Double, 754.5, 754, 754.5f, 754.5, true},
        ConversionRow{"double -0.9", VarType::Double, -0.9, 0, -0.9f, -0.9, false},
        ConversionRow{"double beyond the float range", VarType::Double, 1e300, kIntMax, kInf, 1e300,
                      true},
        ConversionRow{"double below the float range", VarType::Double, -1e300, kIntMin, -kInf,
                      -1e300, false}));

TEST(SampleReadTest, BadIndexOrEntryReadsZero)
{
    simtest::TelemetryImage image({{"Single", VarType::Int}, {"Array", VarType::Float, 3}}, "");
    std::vector<std::uint8_t> block = image.build(1, {{"Single", 9}, {"Array", 1.5}});
    // Place of the third entry in the block: start of the buffer, plus the variable's offset in
    // it, plus two floats of 4 bytes. Its value differs from the first entry's 1.5, so a read that
    // ignored the entry number would be noticed.
    const int at = image.bufferOffset(image.lastBuffer()) + image.varOffset("Array") + 2 * 4;
    const float third = 4.25f;
    std::memcpy(&block[at], &third, sizeof third);
    const std::optional<simlink::Layout> layout = simlink::readLayout(viewOf(block));
    ASSERT_TRUE(layout);
    const ByteView sample{block.data() + image.bufferOffset(image.lastBuffer()),
                          static_cast<std::size_t>(image.bufLen())};

    EXPECT_EQ(simlink::sampleInt(*layout, sample, 0, 0), 9);
    // Single has one entry, so entry 1 is already outside, although the bytes there still lie
    // within the sample. The entry must be checked against the variable's count, not just against
    // the sample's length.
    EXPECT_EQ(simlink::sampleInt(*layout, sample, 0, 1), 0);
    EXPECT_EQ(simlink::sampleInt(*layout, sample, 0, -1), 0);
    EXPECT_EQ(simlink::sampleInt(*layout, sample, -1, 0), 0);
    // The layout has variables 0 and 1, so 2 is the first index past the end. The -1 above matters
    // most in practice: it is what indexOf gives for a missing name, so a lookup can go straight
    // into a read.
    EXPECT_EQ(simlink::sampleInt(*layout, sample, 2, 0), 0);
    EXPECT_EQ(simlink::sampleFloat(*layout, sample, 1, 0), 1.5f);
    EXPECT_EQ(simlink::sampleFloat(*layout, sample, 1, 2), 4.25f);
    EXPECT_EQ(simlink::sampleFloat(*layout, sample, 1, 3), 0.0f);
    EXPECT_FALSE(simlink::sampleBool(*layout, sample, 7, 0));
    // A sample shorter than the layout's buffer (never the link's case).
    EXPECT_EQ(simlink::sampleInt(*layout, ByteView{sample.data, 3}, 0, 0), 0);
}

struct BroadcastRow
{
    int kind, arg1, arg2;
    // Empty when the kind must be refused. lParam is then not compared.
    std::optional<std::uint32_t> wParam;
    std::int32_t lParam;
};

std::ostream& operator<<(std::ostream& out, const BroadcastRow& row)
{
    return out << "kind " << row.kind << " arg1 " << row.arg1 << " arg2 " << row.arg2;
}

class BroadcastTest : public testing::TestWithParam<BroadcastRow>
{
};

TEST_P(BroadcastTest, PacksKindAndArguments)
{
    const BroadcastRow& row = GetParam();
    const auto params = simlink::packBroadcast(row.kind, row.arg1, row.arg2);
    // Fatal on a mismatch, so that inside the if below the row's wParam is known to hold a value
    // too.
    ASSERT_EQ(params.has_value(), row.wParam.has_value());
    if (params) {
        EXPECT_EQ(params->wParam, *row.wParam);
        EXPECT_EQ(params->lParam, row.lParam);
    }
}

// The kind goes into the low 16 bits of wParam and the low 16 bits of arg1 into the high ones:
// 0x12345 loses its leading 1, and 0x2345 with kind 9 gives 0x23450009. An arg1 of -1 becomes
// 0xFFFF without spilling into the kind. arg2 fills lParam whole, sign included. Kind 12 is
// accepted, while 13 and -1 are refused.
INSTANTIATE_TEST_SUITE_P(Kinds, BroadcastTest,
                         testing::Values(BroadcastRow{8, 0, 3, 0x00000008u, 3},
                                         BroadcastRow{8, 0, 14, 0x00000008u, 14},
                                         BroadcastRow{0, 1, 2, 0x00010000u, 2},
                                         BroadcastRow{12, 0xFFFF, -1, 0xFFFF000Cu, -1},
                                         BroadcastRow{9, 0x12345, 7, 0x23450009u, 7},
                                         BroadcastRow{3, -1, 0, 0xFFFF0003u, 0},
                                         BroadcastRow{13, 0, 0, std::nullopt, 0},
                                         BroadcastRow{100, 0, 0, std::nullopt, 0},
                                         BroadcastRow{-1, 0, 0, std::nullopt, 0}));

} // namespace
