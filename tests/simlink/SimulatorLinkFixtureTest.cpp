// The link over the recorded memory blocks, the race session text and damaged
// memory, published the way the simulator does it on this platform.
//
// The expected numbers and texts were taken from the fixture files with a
// separate Python struct script (the newest buffer of each memory image, the
// first record of the disk recording) and by reading the session texts, not
// with the code under test.
#include "tests/simlink/support/LiveSimulator.h"
#include "simlink/SimulatorLink.h"
#include "tests/simlink/support/TelemetryImage.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

using simlink::VarType;

namespace {

// The 24 values the sampler reads, with its reads.
struct Telemetry
{
    // The Recordings rows fill this struct by position, so the order of the fields is part of the
    // table. Two neighbours of one type can be swapped without a compile error, and a field added
    // in the middle shifts every value after it.
    double SessionTime;
    int SessionNum, SessionLapsRemain, SessionFlags, DisplayUnits;
    bool IsOnTrack, IsReplayPlaying;
    int PlayerCarPosition, PlayerCarClassPosition, PlayerCarIdx, RaceLaps;
    float TrackTempCrew, AirTemp;
    int WeatherType, Skies;
    // Kept as float, not widened to double, so that they compare exactly with the f literals of
    // the table.
    float AirDensity, AirPressure, WindVel, WindDir, RelativeHumidity, FogLevel, FuelLevel,
        FuelLevelPct, FuelUsePerHour;
};

// Each name is looked up for its index and read through it. A name the recording lacks gives index
// -1, and reading through that gives zero or false, so no read here needs a check of its own; the
// rows carry those zeros as expected values.
Telemetry readTelemetry(const SimulatorLink& link)
{
    auto i = [&](const char* name) { return link.variableIndex(name); };
    Telemetry t{};
    t.SessionTime = link.readDouble(i("SessionTime"), 0);
    t.SessionNum = link.readInt(i("SessionNum"), 0);
    t.SessionLapsRemain = link.readInt(i("SessionLapsRemain"), 0);
    t.SessionFlags = link.readInt(i("SessionFlags"), 0);
    t.DisplayUnits = link.readInt(i("DisplayUnits"), 0);
    t.IsOnTrack = link.readBool(i("IsOnTrack"), 0);
    t.IsReplayPlaying = link.readBool(i("IsReplayPlaying"), 0);
    t.PlayerCarPosition = link.readInt(i("PlayerCarPosition"), 0);
    t.PlayerCarClassPosition = link.readInt(i("PlayerCarClassPosition"), 0);
    t.PlayerCarIdx = link.readInt(i("PlayerCarIdx"), 0);
    t.RaceLaps = link.readInt(i("RaceLaps"), 0);
    t.TrackTempCrew = link.readFloat(i("TrackTempCrew"), 0);
    t.AirTemp = link.readFloat(i("AirTemp"), 0);
    // None of the three recordings has this variable, so here the read goes through index -1 each
    // time and the expected 0 stands for "missing", not for a recorded value.
    t.WeatherType = link.readInt(i("WeatherType"), 0);
    t.Skies = link.readInt(i("Skies"), 0);
    t.AirDensity = link.readFloat(i("AirDensity"), 0);
    t.AirPressure = link.readFloat(i("AirPressure"), 0);
    t.WindVel = link.readFloat(i("WindVel"), 0);
    t.WindDir = link.readFloat(i("WindDir"), 0);
    t.RelativeHumidity = link.readFloat(i("RelativeHumidity"), 0);
    t.FogLevel = link.readFloat(i("FogLevel"), 0);
    t.FuelLevel = link.readFloat(i("FuelLevel"), 0);
    t.FuelLevelPct = link.readFloat(i("FuelLevelPct"), 0);
    t.FuelUsePerHour = link.readFloat(i("FuelUsePerHour"), 0);
    return t;
}

// Compares without tolerance, because the link should hand over the stored numbers without
// arithmetic on them. The checks are not fatal, so one run reports each field that differs. A
// field added to the struct goes unchecked until it gets a line here.
void expectTelemetry(const Telemetry& got, const Telemetry& want)
{
    EXPECT_EQ(got.SessionTime, want.SessionTime);
    EXPECT_EQ(got.SessionNum, want.SessionNum);
    EXPECT_EQ(got.SessionLapsRemain, want.SessionLapsRemain);
    EXPECT_EQ(got.SessionFlags, want.SessionFlags);
    EXPECT_EQ(got.DisplayUnits, want.DisplayUnits);
    EXPECT_EQ(got.IsOnTrack, want.IsOnTrack);
    EXPECT_EQ(got.IsReplayPlaying, want.IsReplayPlaying);
    EXPECT_EQ(got.PlayerCarPosition, want.PlayerCarPosition);
    EXPECT_EQ(got.PlayerCarClassPosition, want.PlayerCarClassPosition);
    EXPECT_EQ(got.PlayerCarIdx, want.PlayerCarIdx);
    EXPECT_EQ(got.RaceLaps, want.RaceLaps);
    EXPECT_EQ(got.TrackTempCrew, want.TrackTempCrew);
    EXPECT_EQ(got.AirTemp, want.AirTemp);
    EXPECT_EQ(got.WeatherType, want.WeatherType);
    EXPECT_EQ(got.Skies, want.Skies);
    EXPECT_EQ(got.AirDensity, want.AirDensity);
    EXPECT_EQ(got.AirPressure, want.AirPressure);
    EXPECT_EQ(got.WindVel, want.WindVel);
    EXPECT_EQ(got.WindDir, want.WindDir);
    EXPECT_EQ(got.RelativeHumidity, want.RelativeHumidity);
    EXPECT_EQ(got.FogLevel, want.FogLevel);
    EXPECT_EQ(got.FuelLevel, want.FuelLevel);
    EXPECT_EQ(got.FuelLevelPct, want.FuelLevelPct);
    EXPECT_EQ(got.FuelUsePerHour, want.FuelUsePerHour);
}

// Folds text and result code into one string, so a table column can hold either: the value itself
// when the call gave 1, otherwise the code in angle brackets, such as "<0>" for an absent path or
// "<-3000>" for a value of 3000 bytes. Callers that need the bare number pass result.
std::string sessionText(SimulatorLink& link, const std::string& path, int* result = nullptr)
{
    // 2048 characters and the terminator; the size passed below leaves the terminator out.
    std::vector<char> buffer(2048 + 1, '#');
    const int r = link.sessionValue(path.c_str(), buffer.data(), 2048);
    if (result)
        *result = r;
    return r == 1 ? std::string(buffer.data()) : "<" + std::to_string(r) + ">";
}

// Builds the path to one key of one session: 2 and "SessionType:" give
// "SessionInfo:Sessions:SessionNum:{2}SessionType:". The key must bring its own colon, since a key
// without one is not found.
std::string sessionPath(int num, const char* key)
{
    return "SessionInfo:Sessions:SessionNum:{" + std::to_string(num) + "}" + key;
}

struct FixtureRow
{
    // Both the fixture to load and the label shown for the test.
    const char* file;
    Telemetry values;
    // Their places in values must hold zero or false, which is what reading a missing variable
    // gives.
    std::vector<const char*> missing; // of the 24
    // From here on the columns hold text as sessionText returns it, so "0.750" keeps its last zero
    // and a number is never parsed.
    const char* trackName;
    // This and the next two belong to the session entry with SessionNum 0.
    const char* sessionType;
    const char* sessionLaps;
    const char* sessionTime;
    const char* fuelKgPerLtr;
    const char* fuelMaxLtr;
    const char* maxFuelPct;
};

std::ostream& operator<<(std::ostream& out, const FixtureRow& row)
{
    return out << row.file;
}

class FixtureLinkTest : public testing::TestWithParam<FixtureRow>
{
};

TEST_P(FixtureLinkTest, ReadsTheNewestSampleAndTheSessionText)
{
    const FixtureRow& row = GetParam();
    // The recorded bytes become the simulator's memory as they are. The link is declared after it
    // and so destroyed before it.
    simtest::LiveSimulator sim(simtest::readFixture(row.file));
    SimulatorLink link(sim.runtimeDir());
    ASSERT_TRUE(link.open());
    // The reads below use the sample this wait takes in, so it has to succeed before anything is
    // compared.
    ASSERT_TRUE(link.waitForSample(1000));
    EXPECT_TRUE(link.isConnected());

    expectTelemetry(readTelemetry(link), row.values);
    // The value check cannot tell a missing variable from one that is really 0; the index can.
    for (const char* name : row.missing)
        EXPECT_EQ(link.variableIndex(name), -1) << name;

    EXPECT_EQ(sessionText(link, "WeekendInfo:TrackName:"), row.trackName);
    EXPECT_EQ(sessionText(link, sessionPath(0, "SessionType:")), row.sessionType);
    EXPECT_EQ(sessionText(link, sessionPath(0, "SessionLaps:")), row.sessionLaps);
    EXPECT_EQ(sessionText(link, sessionPath(0, "SessionTime:")), row.sessionTime);
    EXPECT_EQ(sessionText(link, "DriverInfo:DriverCarFuelKgPerLtr:"), row.fuelKgPerLtr);
    EXPECT_EQ(sessionText(link, "DriverInfo:DriverCarFuelMaxLtr:"), row.fuelMaxLtr);
    EXPECT_EQ(sessionText(link, "DriverInfo:DriverCarMaxFuelPct:"), row.maxFuelPct);
    // These recordings have no session 1, so the filter must find no entry instead of falling back
    // to session 0.
    EXPECT_EQ(sessionText(link, sessionPath(1, "SessionType:")), "<0>");
    EXPECT_EQ(sessionText(link, "WeekendInfo:NoSuchKey:"), "<0>");

    // The image does not change: no second sample.
    EXPECT_FALSE(link.waitForSample(0));
    // Finding nothing new is not a lost connection: the sample already taken still counts.
    EXPECT_TRUE(link.isConnected());
}

// The decimals are long enough to give back the exact stored number. 1.5707963705062866f, for
// instance, is pi/2 rounded to a float, which differs from the double from the eighth decimal on.
// In the .ibt row four variables are missing, so DisplayUnits, IsReplayPlaying, RaceLaps and
// WeatherType are expected as 0 or false.
INSTANTIATE_TEST_SUITE_P(
    Recordings, FixtureLinkTest,
    testing::Values(FixtureRow{"monza-testing-memory.bin",
                               {53.14999923705867,
                                0,
                                32767,
                                268435968,
                                1,
                                false,
                                true,
                                0,
                                0,
                                0,
                                0,
                                30.0f,
                                26.666667938232422f,
                                0,
                                3,
                                1.1477855443954468f,
                                99241.296875f,
                                3.129279851913452f,
                                1.5707963705062866f,
                                0.3499999940395355f,
                                0.0f,
                                0.0f,
                                0.0f,
                                0.0f},
                               {"WeatherType"},
                               "monza full",
                               "Offline Testing",
                               "unlimited",
                               "unlimited",
                               "0.750",
                               "146.667",
                               "1.000"},
                    FixtureRow{"sebring-testing-memory.bin",
                               {3227.2500001406365,
                                0,
                                32767,
                                268698112,
                                1,
                                true,
                                false,
                                1,
                                1,
                                0,
                                13,
                                43.888885498046875f,
                                23.88888931274414f,
                                0,
                                0,
                                1.1781976222991943f,
                                101106.3515625f,
                                4.917439937591553f,
                                4.71238899230957f,
                                0.5799999833106995f,
                                0.0f,
                                108.46892547607422f,
                                0.9860811233520508f,
                                3.5945565700531006f},
                               {"WeatherType"},
                               "sebring international",
                               "Offline Testing",
                               "unlimited",
                               "unlimited",
                               "0.750",
                               "110.000",
                               "1.000"},
                    // A disk recording has the same layout; its one buffer is the first record.
                    FixtureRow{"redbullring-testing.ibt",
                               {932.000000635264,
                                0,
                                32767,
                                268698112,
                                0,
                                true,
                                false,
                                1,
                                1,
                                0,
                                0,
                                35.555572509765625f,
                                23.88888931274414f,
                                0,
                                0,
                                1.0927232503890991f,
                                93784.9453125f,
                                4.023359775543213f,
                                2.356194496154785f,
                                0.550000011920929f,
                                0.0f,
                                60.0f,
                                0.40909090638160706f,
                                1.19643235206604f},
                               {"WeatherType", "DisplayUnits", "IsReplayPlaying", "RaceLaps"},
                               "spielberg gp",
                               "Offline Testing",
                               "unlimited",
                               "unlimited",
                               "0.750",
                               "146.667",
                               "1.000"}));

// The race weekend's text (Windows-1252, CRLF) behind a small live block.
class RaceSessionTextTest : public testing::Test
{
protected:
    // The memory is built first, since the link opens a file that must already be there. A failed
    // ASSERT here makes gtest skip the test body but still run TearDown, which copes because
    // resetting an empty pointer does nothing.
    void SetUp() override
    {
        const std::vector<std::uint8_t> bytes =
            simtest::readFixture("watkinsglen-race-session.yaml");
        // The text is copied byte for byte, so its carriage returns and its bytes above 127 reach
        // the link unchanged.
        simtest::TelemetryImage image(
            {{"SessionTime", VarType::Double}, {"SessionNum", VarType::Int}},
            std::string(bytes.begin(), bytes.end()));
        sim = std::make_unique<simtest::LiveSimulator>(image.build(1, {{"SessionNum", 2}}));
        link = std::make_unique<SimulatorLink>(sim->runtimeDir());
        ASSERT_TRUE(link->open());
        ASSERT_TRUE(link->waitForSample(1000));
    }
    void TearDown() override
    {
        link.reset(); // before the memory it maps
        sim.reset();
    }

    // Declared before link, so that the implicit destruction, which runs in reverse order, would
    // end the link first as well.
    std::unique_ptr<simtest::LiveSimulator> sim;
    std::unique_ptr<SimulatorLink> link;
};

// The texts are compared with what sessionText returns, so "<0>" in a row means that the entry
// does not exist.
struct SessionRow
{
    int num;
    const char* type;
    const char* laps;
    const char* time;
};

TEST_F(RaceSessionTextTest, EachSessionEntryBySessionNum)
{
    // This 2 comes from the variable set in SetUp, not from the text: it shows that the block in
    // front of the long text is read correctly too.
    EXPECT_EQ(link->readInt(link->variableIndex("SessionNum"), 0), 2);
    for (const SessionRow& row : {SessionRow{0, "Practice", "unlimited", "180.0000 sec"},
                                  SessionRow{1, "Lone Qualify", "2", "480.0000 sec"},
                                  SessionRow{2, "Race", "unlimited", "1800.0000 sec"},
                                  SessionRow{3, "<0>", "<0>", "<0>"}}) {
        // The same three checks run for each row, so without the number a failure would not say
        // which session it was.
        SCOPED_TRACE(row.num);
        EXPECT_EQ(sessionText(*link, sessionPath(row.num, "SessionType:")), row.type);
        EXPECT_EQ(sessionText(*link, sessionPath(row.num, "SessionLaps:")), row.laps);
        EXPECT_EQ(sessionText(*link, sessionPath(row.num, "SessionTime:")), row.time);
    }
}

TEST_F(RaceSessionTextTest, OtherValuesComeWithoutTheCarriageReturn)
{
    EXPECT_EQ(sessionText(*link, "WeekendInfo:TrackName:"), "watkinsglen 2021 fullcourse");
    EXPECT_EQ(sessionText(*link, "DriverInfo:DriverCarFuelKgPerLtr:"), "0.750");
    EXPECT_EQ(sessionText(*link, "DriverInfo:DriverCarFuelMaxLtr:"), "100.000");
    EXPECT_EQ(sessionText(*link, "DriverInfo:DriverCarMaxFuelPct:"), "1.000");
    // The quotes belong to the value: it is two characters long, not empty.
    EXPECT_EQ(sessionText(*link, "WeekendInfo:TelemetryOptions:TelemetryDiskFile:"), "\"\"");
    // Two filters in one path: the race is picked first, then the second position inside its
    // results, so the positions of the sessions before it must be passed over.
    EXPECT_EQ(sessionText(*link, sessionPath(2, "ResultsPositions:Position:{2}CarIdx:")), "11");
    // Windows-1252 bytes arrive as they are; decoding is the caller's.
    EXPECT_EQ(sessionText(*link, "DriverInfo:Drivers:CarIdx:{1}UserName:"), "Eduardo P\xe9rez F.");
    EXPECT_EQ(sessionText(*link, "DriverInfo:NoSuchKey:"), "<0>");
}

TEST(LongSessionValueTest, ValueLongerThanTheBufferGivesMinusItsLength)
{
    // Both long values end in CRLF, which makes the lengths exact tests. If the carriage return
    // were counted, Exact would have 2049 bytes and no longer fit in 2048, and Long would give
    // -3001.
    const std::string text = "---\nWeekendInfo:\n Exact: " + std::string(2048, 'e') +
                             "\r\n Long: " + std::string(3000, 'l') + "\r\n...\r\n";
    simtest::TelemetryImage image({{"SessionTime", VarType::Double}}, text);
    simtest::LiveSimulator sim(image.build(1, {}));
    SimulatorLink link(sim.runtimeDir());
    ASSERT_TRUE(link.open());
    ASSERT_TRUE(link.waitForSample(1000));
    int result = 0;
    EXPECT_EQ(sessionText(link, "WeekendInfo:Exact:", &result), std::string(2048, 'e'));
    EXPECT_EQ(result, 1);
    // The returned text would be "<-3000>"; only the number is of interest here.
    sessionText(link, "WeekendInfo:Long:", &result);
    EXPECT_EQ(result, -3000);
}

// Damaged memory: whatever it holds, the link must stay not connected
// without reading outside it.
struct DamageRow
{
    const char* label;
    // A function, not the bytes themselves, so that a fixture is read or a block built only when
    // its test runs.
    std::function<std::vector<std::uint8_t>()> bytes;
};

std::ostream& operator<<(std::ostream& out, const DamageRow& row)
{
    return out << row.label;
}

// The sound block that the damaged ones start from. SessionTime is variable 0 and FuelLevel
// variable 1, and both hold values other than zero, so a read that got through to them would show.
std::vector<std::uint8_t> intactBlock()
{
    simtest::TelemetryImage image({{"SessionTime", VarType::Double}, {"FuelLevel", VarType::Float}},
                                  "---\nWeekendInfo:\n TrackName: test\n...\n");
    return image.build(5, {{"SessionTime", 12.5}, {"FuelLevel", 40.0}});
}

// Overwrites one 32-bit field at the byte offset at and leaves the rest intact, so each row tests
// a single wrong value. The offset is not checked: at + 4 must lie inside the block.
std::vector<std::uint8_t> damaged(std::size_t at, std::int32_t value)
{
    std::vector<std::uint8_t> block = intactBlock();
    simtest::storeInt32(&block[at], value);
    return block;
}

// Gives the byte position of a field in the second variable's header, that of FuelLevel. The
// number at byte 28 is where the headers begin; adding one header size passes over SessionTime,
// and field is the distance inside the header, 4 for the variable's offset and 8 for its entry
// count. It is worked out on a fresh intact block, which has the same layout as the one damaged()
// changes.
std::size_t varHeaderField(int field)
{
    const std::vector<std::uint8_t> block = intactBlock();
    return static_cast<std::size_t>(simlink::loadInt32(&block[28])) + simlink::kVarHeaderSize +
           field;
}

class DamagedMemoryTest : public testing::TestWithParam<DamageRow>
{
};

TEST_P(DamagedMemoryTest, NeverConnects)
{
    simtest::LiveSimulator sim(GetParam().bytes());
    SimulatorLink link(sim.runtimeDir());
    // The result is ignored because it differs between the rows; what counts is that no sample is
    // ever accepted.
    link.open(); // an empty file cannot even be mapped
    // Asking again matters: a block refused at the first look must not be accepted at a later one.
    // The first round does not wait, the others wait briefly.
    for (int round = 0; round < 3; ++round)
        EXPECT_FALSE(link.waitForSample(round == 0 ? 0 : 2));
    EXPECT_FALSE(link.isConnected());
    EXPECT_EQ(link.variableIndex("SessionTime"), -1);
    // Indices 0 and 1 would be SessionTime and FuelLevel in the intact block, with 12.5 and 40; as
    // nothing was accepted they must read as 0 here.
    EXPECT_EQ(link.readDouble(0, 0), 0.0);
    EXPECT_EQ(link.readInt(1, 0), 0);
    EXPECT_EQ(sessionText(link, "WeekendInfo:TrackName:"), "<0>");
}

// Only 15 below the largest 32-bit signed value, so adding 16 or more to it overflows in 32 bits.
// A bounds check that summed offset and length in that width could wrap to a negative number and
// let the field pass.
constexpr std::int32_t kFar = 0x7FFFFFF0;
// The offset of the second buffer is stored in the four bytes right after its tick.
const std::size_t kBuffer1Offset = simlink::bufferTickOffset(1) + 4;

// The bare numbers are byte offsets in the memory header: 16 and 20 hold the length and the offset
// of the session text, 24 and 28 the count and the offset of the variable headers, 32 the number
// of buffers and 36 their length. The offset -4096 is there because it lies below any upper limit
// and needs a lower one to be caught.
INSTANTIATE_TEST_SUITE_P(
    Damage, DamagedMemoryTest,
    testing::Values(
        DamageRow{"cut-off recording", [] { return simtest::readFixture("cut-off.ibt"); }},
        DamageRow{"empty file", [] { return std::vector<std::uint8_t>(); }},
        DamageRow{"random bytes",
                  [] {
                      // A fixed seed: the standard defines the sequence of this generator, so each
                      // run tests the same bytes.
                      std::mt19937 random(4711);
                      std::vector<std::uint8_t> noise(256 * 1024);
                      for (auto& b : noise)
                          b = static_cast<std::uint8_t>(random());
                      return noise;
                  }},
        DamageRow{"header only half there",
                  [] {
                      std::vector<std::uint8_t> block = intactBlock();
                      // The fields up to offset 36 still lie within these 60 bytes and hold sound
                      // values, so it is the length of the file that must give the block away.
                      block.resize(60);
                      return block;
                  }},
        DamageRow{"numBuf 0", [] { return damaged(32, 0); }},
        DamageRow{"numBuf 9", [] { return damaged(32, 9); }},
        DamageRow{"bufLen far beyond the end", [] { return damaged(36, kFar); }},
        DamageRow{"buffer offset far beyond the end", [] { return damaged(kBuffer1Offset, kFar); }},
        DamageRow{"buffer offset negative", [] { return damaged(kBuffer1Offset, -4096); }},
        DamageRow{"session text far beyond the end", [] { return damaged(20, kFar); }},
        DamageRow{"session text length far beyond the end", [] { return damaged(16, kFar); }},
        DamageRow{"variable count far beyond the end", [] { return damaged(24, kFar); }},
        DamageRow{"variable headers far beyond the end", [] { return damaged(28, kFar); }},
        DamageRow{"variable offset far beyond its buffer",
                  [] { return damaged(varHeaderField(4), kFar); }},
        DamageRow{"variable entry count far beyond its buffer",
                  [] { return damaged(varHeaderField(8), kFar); }}));

// A variable of a type this reader does not know (a newer simulator's) is
// left out; everything else is read as usual.
struct UnknownTypeRow
{
    const char* label;
    // A plain integer as stored in memory, because the rows use numbers that VarType does not
    // name.
    std::int32_t type;
    std::int32_t count; // of the unknown variable, which need not fit anything
};

std::ostream& operator<<(std::ostream& out, const UnknownTypeRow& row)
{
    return out << row.label;
}

class UnknownTypeTest : public testing::TestWithParam<UnknownTypeRow>
{
};

TEST_P(UnknownTypeTest, VariableReadsAsMissingAndTheRestAsUsual)
{
    // FutureThing stands second on purpose, with two known variables behind it: leaving it out
    // must not shift the names or offsets of those that follow.
    simtest::TelemetryImage image({{"SessionTime", VarType::Double},
                                   {"FutureThing", VarType::Int},
                                   {"FuelLevel", VarType::Float},
                                   {"SessionFlags", VarType::BitField}},
                                  "---\nWeekendInfo:\n TrackName: test\n...\n");
    std::vector<std::uint8_t> block = image.build(
        5, {{"SessionTime", 12.5}, {"FutureThing", 9}, {"FuelLevel", 40.0}, {"SessionFlags", 4}});
    // The start of the second variable header, reckoned as in varHeaderField. Its type is the
    // first field and its entry count lies 8 bytes in.
    const std::size_t future = static_cast<std::size_t>(simlink::loadInt32(&block[28])) +
                               simlink::kVarHeaderSize;
    // Changed after the block is built, so the image is laid out with an ordinary Int and the
    // other variables keep the offsets they were given.
    simtest::storeInt32(&block[future], GetParam().type);
    simtest::storeInt32(&block[future + 8], GetParam().count);

    simtest::LiveSimulator sim(block);
    SimulatorLink link(sim.runtimeDir());
    ASSERT_TRUE(link.open());
    ASSERT_TRUE(link.waitForSample(1000));
    EXPECT_TRUE(link.isConnected());
    EXPECT_EQ(link.variableIndex("FutureThing"), -1);
    // The memory holds 9 for it, so a 0 shows that the value is not reached through the missing
    // index.
    EXPECT_EQ(link.readInt(link.variableIndex("FutureThing"), 0), 0);
    EXPECT_EQ(link.readDouble(link.variableIndex("SessionTime"), 0), 12.5);
    EXPECT_EQ(link.readFloat(link.variableIndex("FuelLevel"), 0), 40.0f);
    // A bit field is read through readInt like an integer.
    EXPECT_EQ(link.readInt(link.variableIndex("SessionFlags"), 0), 4);
    EXPECT_EQ(sessionText(link, "WeekendInfo:TrackName:"), "test");
}

// The last row sets the rule apart from DamagedMemoryTest: there a count of kFar on a variable of
// known type makes the whole block unusable, while here the type is unknown, so the count must not
// be held against the block.
INSTANTIATE_TEST_SUITE_P(Types, UnknownTypeTest,
                         testing::Values(UnknownTypeRow{"type 77", 77, 1},
                                         UnknownTypeRow{"type 6", 6, 1},
                                         UnknownTypeRow{"type negative", -1, 1},
                                         UnknownTypeRow{"type 6, count far beyond its buffer", 6,
                                                        kFar}));

} // namespace
