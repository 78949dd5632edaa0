// Loading the .ibt and memory-image files vantor-sim publishes, against the
// real recordings and against damaged copies of them. Expected values were
// read off the files by hand.
#include "tools/vantor-sim/InputFiles.h"
#include "telemetry/SampleValues.h"
#include "tests/tools/vantor-sim/SimTestSupport.h"

#include <gtest/gtest.h>

#include <functional>

using namespace vsim;

namespace {

const std::string RedBullRing = "redbullring-testing.ibt";

// Entry 0 of a variable in a sample; -12345 for one that is not there.
double valueIn(const telemetry::Layout& layout, const std::uint8_t* sample,
               const std::string& name)
{
    const int index = layout.indexOf(name);
    if (index < 0)
        return -12345.0;
    return telemetry::sampleDouble(layout, {sample, std::size_t(layout.header.bufLen)}, index, 0);
}

// Records count from 0, so 389 is the last of the 390 in the recording.
double valueAt(const IbtRecording& rec, int index, const std::string& name)
{
    return valueIn(rec.layout(), rec.record(index), name);
}

// Overwrites four bytes in place in the machine's own byte order. The offset plus 4 has to lie
// inside the bytes, so the damages below apply it to a file of full size.
void putI32(std::vector<std::uint8_t>& bytes, std::size_t offset, std::int32_t value)
{
    std::memcpy(bytes.data() + offset, &value, 4);
}

} // namespace

TEST(IbtRecording, ReadsTheRedBullRingRecording)
{
    IbtRecording rec;
    std::string error;
    ASSERT_TRUE(loadIbtRecording(simtest::fixturePath(RedBullRing), rec, error)) << error;

    EXPECT_EQ(rec.recordCount(), 390);
    EXPECT_EQ(rec.layout().header.tickRate, 60);
    EXPECT_EQ(rec.layout().header.bufLen, 1072);
    EXPECT_EQ(rec.layout().vars.size(), 276u);
    EXPECT_EQ(rec.recording.disk.lapCount, 1);
    EXPECT_EQ(rec.recording.disk.sessionStartDate, 1719258336);
    // The times fit the record count: 390 records at 60 a second span 389 / 60 = 6.4833 s, from
    // 932.0 to 938.4833.
    EXPECT_NEAR(rec.recording.disk.sessionStartTime, 932.0, 1e-6);
    EXPECT_NEAR(rec.recording.disk.sessionEndTime, 938.48333, 1e-4);

    EXPECT_DOUBLE_EQ(valueAt(rec, 0, "SessionTime"), 932.000000635264);
    // Stored as a float and handed out as a double, so it is turned back into a float for the
    // comparison.
    EXPECT_FLOAT_EQ(float(valueAt(rec, 0, "FuelLevel")), 60.0f);
    EXPECT_FLOAT_EQ(float(valueAt(rec, 0, "AirPressure")), 93784.9453125f);
    EXPECT_EQ(valueAt(rec, 0, "SessionLapsRemain"), 32767);
    EXPECT_EQ(valueAt(rec, 0, "SessionFlags"), 268698112);
    EXPECT_DOUBLE_EQ(valueAt(rec, 389, "SessionTime"), 938.4833339685914);
    EXPECT_FLOAT_EQ(float(valueAt(rec, 389, "FuelLevel")), 59.99668502807617f);
    // A variable the recording does not have gives a null pointer, not an error.
    EXPECT_EQ(rec.layout().find("WeatherType"), nullptr);

    EXPECT_EQ(rec.sessionInfo.rfind("---", 0), 0u);
    EXPECT_NE(rec.sessionInfo.find("TrackName: spielberg gp\n"), std::string::npos);
    // The text must stop before any zero bytes that follow it in the file.
    EXPECT_EQ(rec.sessionInfo.find('\0'), std::string::npos);
}

// One way to spoil a good recording. apply changes the bytes it is given, and name becomes part of
// the test's name.
struct Damage
{
    const char* name;
    std::function<void(std::vector<std::uint8_t>&)> apply;
};

class DamagedRecording : public testing::TestWithParam<Damage>
{
};

TEST_P(DamagedRecording, IsRejectedWithAReason)
{
    std::vector<std::uint8_t> bytes = simtest::readBytes(simtest::fixturePath(RedBullRing));
    // The offsets in the table belong to this very file, so a different fixture has to fail here
    // first. The 390 records of 1072 bytes take 418080 of these bytes.
    ASSERT_EQ(bytes.size(), 471844u);
    GetParam().apply(bytes);
    IbtRecording rec;
    std::string error;
    EXPECT_FALSE(parseIbtRecording(bytes, rec, error));
    EXPECT_FALSE(error.empty());
}

// The small offsets are header fields, 140 is the record count, and 144 is where the first
// variable header, SessionTime, begins. An offset of 1070 puts its 8 bytes up to 1078, past the
// record of 1072. A count of 0x40000000 times 8 bytes is 0x200000000, which 32-bit arithmetic
// would wrap to 0, so the size check has to use wider numbers. Cutting the file by a single byte
// is enough to spoil the last record.
INSTANTIATE_TEST_SUITE_P(
    Table, DamagedRecording,
    testing::Values(Damage{"Empty", [](auto& b) { b.clear(); }},
                    Damage{"HeaderOnly", [](auto& b) { b.resize(130); }},
                    Damage{"RecordsCutOff", [](auto& b) { b.resize(100000); }},
                    Damage{"LastRecordShort", [](auto& b) { b.pop_back(); }},
                    Damage{"VersionZero", [](auto& b) { putI32(b, 0, 0); }},
                    Damage{"TickRateZero", [](auto& b) { putI32(b, 8, 0); }},
                    Damage{"SessionTextPastTheEnd", [](auto& b) { putI32(b, 20, 470000); }},
                    Damage{"SessionLengthNegative", [](auto& b) { putI32(b, 16, -1); }},
                    Damage{"TooManyVariables", [](auto& b) { putI32(b, 24, 100000); }},
                    Damage{"NoVariables", [](auto& b) { putI32(b, 24, 0); }},
                    Damage{"VariableHeadersNegative", [](auto& b) { putI32(b, 28, -144); }},
                    Damage{"RecordLengthZero", [](auto& b) { putI32(b, 36, 0); }},
                    Damage{"RecordsNegative", [](auto& b) { putI32(b, 52, -1); }},
                    Damage{"NoRecords", [](auto& b) { putI32(b, 140, 0); }},
                    Damage{"HugeRecordCount", [](auto& b) { putI32(b, 140, 0x7fffffff); }},
                    Damage{"VariableOutsideRecord", [](auto& b) { putI32(b, 144 + 4, 1070); }},
                    Damage{"VariableCountHuge", [](auto& b) { putI32(b, 144 + 8, 0x40000000); }}),
    [](const testing::TestParamInfo<Damage>& info) { return std::string(info.param.name); });

TEST(IbtRecording, AVariableOfAnUnknownTypeIsLeftOutAndTheRestPlays)
{
    std::vector<std::uint8_t> bytes = simtest::readBytes(simtest::fixturePath(RedBullRing));
    // The type is the first field of a variable header, and 9 is none of the known types.
    putI32(bytes, 144, 9); // the first variable, SessionTime
    IbtRecording rec;
    std::string error;
    ASSERT_TRUE(parseIbtRecording(bytes, rec, error)) << error;
    // One fewer than the 276 in the file. The other variables keep their offsets, so the fuel of
    // the last record still reads the same.
    EXPECT_EQ(rec.layout().vars.size(), 275u);
    EXPECT_EQ(rec.layout().find("SessionTime"), nullptr);
    EXPECT_FLOAT_EQ(float(valueAt(rec, 389, "FuelLevel")), 59.99668502807617f);
}

TEST(IbtRecording, CutOffFixtureAndMissingFileAreRejectedNamingTheFile)
{
    const std::string cutOff = simtest::fixturePath("cut-off.ibt");
    const std::string missing = simtest::fixturePath("no-such-recording.ibt");
    // One file exists but is damaged and the other does not exist; the message has to contain the
    // full path in both cases.
    for (const std::string& path : {cutOff, missing}) {
        IbtRecording rec;
        std::string error;
        EXPECT_FALSE(loadIbtRecording(path, rec, error)) << path;
        EXPECT_NE(error.find(path), std::string::npos) << error;
    }
}

TEST(MemoryImage, ReadsBothImagesWithTheirNewestBuffer)
{
    // What one image must give. A negative sessionTime means that the time is not checked for that
    // file.
    struct Row
    {
        const char* file;
        int newestTick;
        const char* track;
        double sessionTime;
    };
    const Row rows[] = {{"monza-testing-memory.bin", 2005, "monza full", 53.14999923705867},
                        {"sebring-testing-memory.bin", 191710, "sebring international", -1}};
    for (const Row& row : rows) {
        MemoryImage image;
        std::string error;
        ASSERT_TRUE(loadMemoryImage(simtest::fixturePath(row.file), image, error)) << error;
        EXPECT_EQ(image.layout.header.numBuf, 3);
        // latestBuffer is an index into the buffer table. In the monza image the ticks are 2004,
        // 2005 and 2003, so it has to pick buffer 1.
        EXPECT_EQ(image.layout.header.buffers[image.latestBuffer].tickCount, row.newestTick);
        EXPECT_NE(image.sessionInfo.find(std::string("TrackName: ") + row.track),
                  std::string::npos);
        if (row.sessionTime >= 0) {
            EXPECT_DOUBLE_EQ(valueIn(image.layout, image.buffer(image.latestBuffer), "SessionTime"),
                             row.sessionTime);
        }
    }
}

TEST(MemoryImage, RejectsBadBufferTablesAndTheCutOffRecording)
{
    const std::vector<std::uint8_t> good =
        simtest::readBytes(simtest::fixturePath("monza-testing-memory.bin"));
    // Offset 32 holds the number of buffers. Nine table entries of 16 bytes would take 144 bytes,
    // more than the whole 112-byte header. Offset 52 is buffer 0's position in the image, so 52 +
    // 16 is the same field for buffer 1.
    const std::vector<std::function<void(std::vector<std::uint8_t>&)>> damages = {
        [](auto& b) { putI32(b, 32, 0); },            // numBuf 0
        [](auto& b) { putI32(b, 32, 9); },            // numBuf 9
        [](auto& b) { putI32(b, 52 + 16, 1191900); }, // buffer 1 past the end
        [](auto& b) { b.resize(1114224 + 100); },     // image cut inside the buffers
    };
    for (std::size_t i = 0; i < damages.size(); ++i) {
        // Each damage starts from a fresh copy, so one cannot hide the effect of another.
        std::vector<std::uint8_t> bytes = good;
        damages[i](bytes);
        MemoryImage image;
        std::string error;
        EXPECT_FALSE(parseMemoryImage(bytes, image, error)) << "damage " << i;
        EXPECT_FALSE(error.empty());
    }
    // A recording is not an image, even though the file can be read; this one goes through the
    // loading function, while the damages above go to the parser directly.
    MemoryImage image;
    std::string error;
    EXPECT_FALSE(loadMemoryImage(simtest::fixturePath("cut-off.ibt"), image, error));
}
