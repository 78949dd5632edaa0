// The layout writer, read back with the layout reader: memory blocks and
// disk recordings keep every field of every variable, typed values come
// back as stored, and a real recording rebuilt from what was read from it
// is the same file byte for byte.
#include "telemetry/ByteOrder.h"
#include "telemetry/LayoutReader.h"
#include "telemetry/LayoutWriter.h"
#include "telemetry/SampleValues.h"
#include "tests/simlink/support/LiveSimulator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using telemetry::VarType;

namespace {

// Holds no bytes of its own: the vector must outlive the view and not be resized meanwhile.
telemetry::ByteView viewOf(const std::vector<std::uint8_t>& bytes)
{
    return {bytes.data(), bytes.size()};
}

const std::string kLongName(telemetry::kVarNameSize, 'L'); // fills the field, no zero byte

// One variable of each type used here, two of them arrays, and a last one whose texts reach the
// limits of their fields: the name fills its field exactly, the 40 character unit and the 80
// character description are expected to be cut.
telemetry::Layout everyKind(telemetry::LayoutBuilder::Packing packing)
{
    telemetry::LayoutBuilder b(360, packing);
    b.add("DriverName", VarType::Char, "", "A text of 16 chars", 16);
    b.add("IsOnTrack", VarType::Bool, "", "The car is on track");
    b.add("Gear", VarType::Int, "", "Gear: -1 reverse, 0 neutral");
    b.add("EngineWarnings", VarType::BitField, "irsdk_EngineWarnings", "Warning lights");
    b.add("CarIdxLapDistPct", VarType::Float, "%", "Per car", 6);
    b.add("SessionTime", VarType::Double, "s", "Seconds since session start", 1, true);
    b.add(kLongName, VarType::Int, std::string(40, 'u'), std::string(80, 'd'));
    return b.finish();
}

void expectSameVariables(const telemetry::Layout& read, const telemetry::Layout& written)
{
    // Ends only this helper when the counts differ, which keeps the loop within both vectors; the
    // calling test goes on.
    ASSERT_EQ(read.vars.size(), written.vars.size());
    for (std::size_t i = 0; i < read.vars.size(); ++i) {
        const telemetry::VarInfo& r = read.vars[i];
        const telemetry::VarInfo& w = written.vars[i];
        EXPECT_STREQ(r.name, w.name);
        EXPECT_EQ(r.type, w.type) << w.name;
        EXPECT_EQ(r.offset, w.offset) << w.name;
        EXPECT_EQ(r.count, w.count) << w.name;
        EXPECT_EQ(r.countAsTime, w.countAsTime) << w.name;
        EXPECT_EQ(r.desc, w.desc) << w.name;
        EXPECT_EQ(r.unit, w.unit) << w.name;
    }
}

// The parameter is the packing, so each test below runs once for every way of placing the
// variables.
class PackingTest : public testing::TestWithParam<telemetry::LayoutBuilder::Packing>
{
};

TEST_P(PackingTest, MemoryBlockReadsBackWithEveryFieldAndValue)
{
    telemetry::Layout layout = everyKind(GetParam());
    EXPECT_EQ(layout.vars.back().name, kLongName);
    EXPECT_EQ(layout.vars.back().unit.size(), telemetry::kVarUnitSize);
    EXPECT_EQ(layout.vars.back().desc.size(), telemetry::kVarDescSize);

    // The header must be planned first, because the block's size and the places of its buffers are
    // taken from it.
    layout.header = telemetry::planMemory(layout, 1000, 4);
    // Filled with 0xEE rather than zeros, so that a byte the writer ought to set but does not
    // shows up in the checks.
    std::vector<std::uint8_t> block(telemetry::memorySize(layout.header), 0xEE);
    telemetry::formatMemory(block.data(), layout);
    telemetry::writeSessionText(block.data(), layout.header, "---\nWeekendInfo:\n...\n");

    const std::size_t bufLen = std::size_t(layout.header.bufLen);
    // The values go into the last of the four buffers, so a reader that simply took the first
    // would be noticed.
    std::uint8_t* sample = block.data() + layout.header.buffers[3].offset;
    auto put = [&](const char* name, int entry, double value) {
        telemetry::storeValue(sample, bufLen, *layout.find(name), entry, value);
    };
    const char name[] = "Vantor";
    // Stops before the zero byte, so only 6 of the 16 entries are stored. Reading back exactly
    // "Vantor" also shows that formatMemory cleared the 0xEE behind them.
    for (int i = 0; name[i] != '\0'; ++i)
        put("DriverName", i, name[i]);
    put("IsOnTrack", 0, 1);
    put("Gear", 0, -1);
    // The highest bit is set, so the value would turn negative if it passed through a signed int
    // on its way.
    telemetry::storeBits(sample, bufLen, *layout.find("EngineWarnings"), 0, 0x80000010u);
    // Multiples of 0.125 are exact in float and double alike, so the values can be compared for
    // equality later.
    for (int car = 0; car < 6; ++car)
        put("CarIdxLapDistPct", car, 0.125 * car);
    put("SessionTime", 0, 1234.5678);
    put(kLongName.c_str(), 0, 7);
    // The tick is what makes buffer 3 the newest one, as newestBuffer() must report below.
    telemetry::storeInt32(block.data() + telemetry::bufferTickOffset(3), 99);

    const std::optional<telemetry::Layout> read = telemetry::readLayout(viewOf(block));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->header.ver, 2);
    EXPECT_EQ(read->header.tickRate, 360);
    EXPECT_EQ(read->header.numBuf, 4);
    EXPECT_EQ(read->header.newestBuffer(), 3);
    // Nothing here marks the simulator as connected, so a freshly formatted block must read as not
    // connected.
    EXPECT_FALSE(read->header.connected());
    expectSameVariables(*read, layout);
    EXPECT_EQ(telemetry::sessionInfoText(viewOf(block), read->header), "---\nWeekendInfo:\n...\n");

    const telemetry::ByteView s{sample, bufLen};
    EXPECT_EQ(telemetry::sampleText(*read, s, read->indexOf("DriverName")), "Vantor");
    EXPECT_TRUE(telemetry::sampleBool(*read, s, read->indexOf("IsOnTrack"), 0));
    EXPECT_EQ(telemetry::sampleInt(*read, s, read->indexOf("Gear"), 0), -1);
    EXPECT_EQ(telemetry::sampleBits(*read, s, read->indexOf("EngineWarnings"), 0), 0x80000010u);
    // The same four bytes as the gear of -1, seen as unsigned bits.
    EXPECT_EQ(telemetry::sampleBits(*read, s, read->indexOf("Gear"), 0), 0xFFFFFFFFu);
    for (int car = 0; car < 6; ++car)
        EXPECT_EQ(telemetry::sampleFloat(*read, s, read->indexOf("CarIdxLapDistPct"), car),
                  0.125f * car);
    EXPECT_EQ(telemetry::sampleDouble(*read, s, read->indexOf("SessionTime"), 0), 1234.5678);
    EXPECT_EQ(telemetry::sampleInt(*read, s, read->indexOf(kLongName), 0), 7);
    // Only char variables read as text.
    EXPECT_EQ(telemetry::sampleText(*read, s, read->indexOf("Gear")), "");
    // A negative index must give an empty text, not an access outside the variables.
    EXPECT_EQ(telemetry::sampleText(*read, s, -1), "");
}

TEST_P(PackingTest, DiskRecordingReadsBackWithItsSubHeaderAndRecords)
{
    telemetry::Layout layout = everyKind(GetParam());
    const std::size_t bufLen = std::size_t(layout.header.bufLen);
    std::vector<std::uint8_t> records(3 * bufLen);
    // Only SessionTime differs between the records, by 1/60 s each, so a record read from the
    // wrong place gives a wrong time.
    for (int r = 0; r < 3; ++r)
        telemetry::storeValue(records.data() + r * bufLen, bufLen, *layout.find("SessionTime"), 0,
                              10.0 + r / 60.0);
    // recordCount is left unset: the 3 expected below has to come from the size of the records, 3
    // * bufLen bytes.
    telemetry::DiskHeader disk;
    disk.sessionStartDate = 1719258336;
    disk.sessionStartTime = 10.0;
    disk.sessionEndTime = 10.0 + 2 / 60.0;
    disk.lapCount = 2;
    const std::vector<std::uint8_t> file =
        telemetry::buildDiskRecording(layout, disk, "---\nA: b\n...\n", records);

    const std::optional<telemetry::DiskRecording> rec = telemetry::readDiskRecording(viewOf(file));
    ASSERT_TRUE(rec);
    expectSameVariables(rec->layout, layout);
    EXPECT_EQ(rec->disk.sessionStartDate, 1719258336);
    EXPECT_EQ(rec->disk.sessionStartTime, 10.0);
    EXPECT_EQ(rec->disk.sessionEndTime, 10.0 + 2 / 60.0);
    EXPECT_EQ(rec->disk.lapCount, 2);
    EXPECT_EQ(rec->disk.recordCount, 3);
    EXPECT_EQ(rec->availableRecords, 3);
    EXPECT_EQ(telemetry::sessionInfoText(viewOf(file), rec->layout.header), "---\nA: b\n...\n");
    // Exact equality holds although 1/60 has no exact binary form, because both sides compute the
    // same expression and the file keeps the whole double.
    for (int r = 0; r < 3; ++r)
        EXPECT_EQ(telemetry::sampleDouble(rec->layout, rec->record(viewOf(file), r),
                                          rec->layout.indexOf("SessionTime"), 0),
                  10.0 + r / 60.0);
}

INSTANTIATE_TEST_SUITE_P(Packings, PackingTest,
                         testing::Values(telemetry::LayoutBuilder::Packing::Aligned,
                                         telemetry::LayoutBuilder::Packing::Packed));

TEST(LayoutWriterTest, RealRecordingRebuiltFromWhatWasReadIsTheSameFile)
{
    const std::vector<std::uint8_t> original = simtest::readFixture("redbullring-testing.ibt");
    const std::optional<telemetry::DiskRecording> rec =
        telemetry::readDiskRecording(viewOf(original));
    ASSERT_TRUE(rec);
    const telemetry::ByteView first = rec->record(viewOf(original), 0);
    // The records lie one after another, so the pointer to record 0 and the total length cover
    // them all.
    const std::vector<std::uint8_t> records(
        first.data, first.data + rec->availableRecords * rec->layout.header.bufLen);
    const std::vector<std::uint8_t> rebuilt = telemetry::buildDiskRecording(
        rec->layout, rec->disk, telemetry::sessionInfoText(viewOf(original), rec->layout.header),
        records);
    // Checked before the loop, which indexes both vectors by the original's size.
    ASSERT_EQ(rebuilt.size(), original.size());
    // ASSERT stops at the first difference; EXPECT could report one failure for every byte after
    // it.
    for (std::size_t i = 0; i < original.size(); ++i)
        ASSERT_EQ(rebuilt[i], original[i]) << "first difference at byte " << i;
}

struct StoreRow
{
    const char* label;
    VarType type;
    // Which of the variable's two entries is written; 2 and -1 lie just outside.
    int entry;
    double value;
    double readBack; // entry 0 as a double; the untouched 0 when nothing is written
};

// GoogleTest prints a failing parameter through this operator; without it the output would be the
// raw bytes of the struct.
std::ostream& operator<<(std::ostream& out, const StoreRow& row)
{
    return out << row.label;
}

class StoreValueTest : public testing::TestWithParam<StoreRow>
{
};

// The variable under test sits between two doubles in a zeroed sample, so a store that runs over
// either end changes a neighbour.
TEST_P(StoreValueTest, StoresWithinTheTypesRangeAndTheVariablesEntries)
{
    const StoreRow& row = GetParam();
    telemetry::LayoutBuilder b(60);
    b.add("Before", VarType::Double);
    b.add("Value", row.type, {}, {}, 2);
    b.add("After", VarType::Double);
    const telemetry::Layout layout = b.finish();
    std::vector<std::uint8_t> sample(std::size_t(layout.header.bufLen));
    telemetry::storeValue(sample.data(), sample.size(), layout.vars[1], row.entry, row.value);
    const telemetry::ByteView s{sample.data(), sample.size()};
    // Entry 0 is read whichever entry was written, so a 9 stored in entry 1 must leave 0 here.
    EXPECT_EQ(telemetry::sampleDouble(layout, s, 1, 0), row.readBack);
    // The neighbours stay untouched.
    EXPECT_EQ(telemetry::sampleDouble(layout, s, 0, 0), 0.0);
    EXPECT_EQ(telemetry::sampleDouble(layout, s, 2, 0), 0.0);
}

// Far outside every integer type; converting such a double to an int directly is undefined in C++,
// so the store has to limit it first.
const double kHuge = 1e300;
// Compares false with every number, so a range check alone would let it through.
const double kNan = std::numeric_limits<double>::quiet_NaN();

// Truncation goes towards zero: -2.9 gives -2, not -3. A bool is tested for nonzero before any
// rounding, so 0.25 gives 1. The clamped char reads back as -1 because its byte is 0xFF, the upper
// limit being 255 and not 127.
INSTANTIATE_TEST_SUITE_P(
    Rows, StoreValueTest,
    testing::Values(StoreRow{"int truncates", VarType::Int, 0, -2.9, -2},
                    StoreRow{"int clamps high", VarType::Int, 0, kHuge, 2147483647.0},
                    StoreRow{"int clamps low", VarType::Int, 0, -kHuge, -2147483648.0},
                    StoreRow{"int NaN is 0", VarType::Int, 0, kNan, 0},
                    StoreRow{"bit field takes unsigned values", VarType::BitField, 0, 4294967295.0,
                             4294967295.0},
                    StoreRow{"bool nonzero", VarType::Bool, 0, 0.25, 1},
                    StoreRow{"char", VarType::Char, 0, 65, 65},
                    StoreRow{"char clamps", VarType::Char, 0, kHuge, -1},
                    StoreRow{"float", VarType::Float, 0, 0.5, 0.5},
                    StoreRow{"double", VarType::Double, 0, 1.0 / 3, 1.0 / 3},
                    StoreRow{"second entry leaves the first", VarType::Float, 1, 9, 0},
                    StoreRow{"entry beyond the count writes nothing", VarType::Double, 2, 9, 0},
                    StoreRow{"negative entry writes nothing", VarType::Int, -1, 9, 0}));

TEST(LayoutWriterTest, ValuesOutsideASampleTooShortAreNotWritten)
{
    telemetry::LayoutBuilder b(60);
    b.add("Wide", VarType::Double);
    const telemetry::Layout layout = b.finish();
    // The buffer is larger than the size passed on, so a wrong write of 8 bytes would stay in
    // owned memory and show as a changed 0xAB.
    std::vector<std::uint8_t> sample(16, 0xAB);
    telemetry::storeValue(sample.data(), 7, layout.vars[0], 0, 1.0); // the caller's size is 7
    // With size 0 the pointer must not be used at all.
    telemetry::storeValue(nullptr, 0, layout.vars[0], 0, 1.0);
    EXPECT_EQ(sample, std::vector<std::uint8_t>(16, 0xAB));
}

} // namespace
