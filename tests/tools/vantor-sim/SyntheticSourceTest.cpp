// The built-in session: the right variables, and values that move as a
// real session's do over one whole practice-race-cool-down cycle.
#include "tools/vantor-sim/SyntheticSource.h"
#include "telemetry/SampleValues.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <stdexcept>

using namespace vsim;

namespace {

struct Sample
{
    std::map<std::string, double> v;
    double operator[](const std::string& name) const { return v.at(name); }
};

const char* const TheVariables[] = {
    "SessionTime",     "SessionNum",        "SessionLapsRemain",
    "SessionFlags",    "DisplayUnits",      "IsOnTrack",
    "IsReplayPlaying", "PlayerCarPosition", "PlayerCarClassPosition",
    "PlayerCarIdx",    "RaceLaps",          "TrackTempCrew",
    "AirTemp",         "WeatherType",       "Skies",
    "AirDensity",      "AirPressure",       "WindVel",
    "WindDir",         "RelativeHumidity",  "FogLevel",
    "FuelLevel",       "FuelLevelPct",      "FuelUsePerHour"};

// Entry 0 of a variable the source must publish.
double valueOf(const telemetry::Layout& layout, const std::vector<std::uint8_t>& record,
               const std::string& name)
{
    const int index = layout.indexOf(name);
    if (index < 0)
        throw std::invalid_argument("not published: " + name);
    return telemetry::sampleDouble(layout, {record.data(), record.size()}, index, 0);
}

std::vector<Sample> runCycle(SyntheticSource& source, int samples,
                             std::vector<int>* revisions = nullptr)
{
    std::vector<Sample> out;
    std::vector<std::uint8_t> record;
    for (int i = 0; i < samples; ++i) {
        source.nextSample(record);
        Sample s;
        for (const char* name : TheVariables)
            s.v[name] = valueOf(source.layout(), record, name);
        out.push_back(std::move(s));
        if (revisions)
            revisions->push_back(source.sessionInfoRevision());
    }
    return out;
}

constexpr int Rate = SyntheticSource::TickRate;
constexpr int CycleSeconds = SyntheticSource::PracticeSeconds +
                             SyntheticSource::RaceLaps * SyntheticSource::LapSeconds +
                             SyntheticSource::CoolDownSeconds;

} // namespace

TEST(SyntheticSource, PublishesTheVariablesWithTheSimulatorsTypes)
{
    const std::map<std::string, telemetry::VarType> types = {{"SessionTime", telemetry::VarType::Double},
                                              {"SessionNum", telemetry::VarType::Int},
                                              {"SessionLapsRemain", telemetry::VarType::Int},
                                              {"SessionFlags", telemetry::VarType::BitField},
                                              {"DisplayUnits", telemetry::VarType::Int},
                                              {"IsOnTrack", telemetry::VarType::Bool},
                                              {"IsReplayPlaying", telemetry::VarType::Bool},
                                              {"PlayerCarPosition", telemetry::VarType::Int},
                                              {"PlayerCarClassPosition", telemetry::VarType::Int},
                                              {"PlayerCarIdx", telemetry::VarType::Int},
                                              {"RaceLaps", telemetry::VarType::Int},
                                              {"TrackTempCrew", telemetry::VarType::Float},
                                              {"AirTemp", telemetry::VarType::Float},
                                              {"WeatherType", telemetry::VarType::Int},
                                              {"Skies", telemetry::VarType::Int},
                                              {"AirDensity", telemetry::VarType::Float},
                                              {"AirPressure", telemetry::VarType::Float},
                                              {"WindVel", telemetry::VarType::Float},
                                              {"WindDir", telemetry::VarType::Float},
                                              {"RelativeHumidity", telemetry::VarType::Float},
                                              {"FogLevel", telemetry::VarType::Float},
                                              {"FuelLevel", telemetry::VarType::Float},
                                              {"FuelLevelPct", telemetry::VarType::Float},
                                              {"FuelUsePerHour", telemetry::VarType::Float}};
    SyntheticSource source;
    const telemetry::Layout& layout = source.layout();
    EXPECT_EQ(layout.header.tickRate, 60);
    for (const auto& [name, type] : types) {
        const telemetry::VarInfo* v = layout.find(name);
        ASSERT_NE(v, nullptr) << name;
        EXPECT_EQ(v->type, type) << name;
        EXPECT_EQ(v->count, 1) << name;
        EXPECT_LE(v->offset + int(v->entrySize()), layout.header.bufLen) << name;
    }
}

TEST(SyntheticSource, OneCycleRunsAPracticeAndARaceWithFallingFuelAndCountedLaps)
{
    SyntheticSource source;
    const std::vector<Sample> s = runCycle(source, CycleSeconds * Rate + 2 * Rate);

    int maxPracticeLaps = 0, maxRaceLaps = 0;
    bool sawStartLights = false, sawWhite = false, sawCheckered = false;
    for (std::size_t i = 1; i < s.size(); ++i) {
        const Sample& a = s[i - 1];
        const Sample& b = s[i];
        const bool sameSession = a["SessionNum"] == b["SessionNum"] && b["SessionTime"] > 0.02;
        if (sameSession) {
            EXPECT_NEAR(b["SessionTime"] - a["SessionTime"], 1.0 / Rate, 1e-9) << i;
            EXPECT_LE(b["FuelLevel"], a["FuelLevel"]) << "fuel rose at sample " << i;
            EXPECT_TRUE(b["RaceLaps"] == a["RaceLaps"] || b["RaceLaps"] == a["RaceLaps"] + 1) << i;
        }
        EXPECT_NEAR(b["FuelLevelPct"], b["FuelLevel"] / SyntheticSource::FuelMaxLtr, 1e-6);
        if (b["SessionNum"] == 0) {
            maxPracticeLaps = std::max(maxPracticeLaps, int(b["RaceLaps"]));
            EXPECT_EQ(b["SessionLapsRemain"], 32767);
            EXPECT_EQ(b["IsOnTrack"], 1);
        } else {
            maxRaceLaps = std::max(maxRaceLaps, int(b["RaceLaps"]));
            EXPECT_EQ(b["SessionLapsRemain"], SyntheticSource::RaceLaps - b["RaceLaps"]);
        }
        const auto flags = static_cast<std::uint32_t>(b["SessionFlags"]);
        sawStartLights |= (flags & 0x80000000u) != 0;
        sawWhite |= (flags & 0x2u) != 0;
        sawCheckered |= (flags & 0x1u) != 0;
    }
    EXPECT_EQ(maxPracticeLaps, SyntheticSource::PracticeSeconds / SyntheticSource::LapSeconds);
    EXPECT_EQ(maxRaceLaps, SyntheticSource::RaceLaps);
    EXPECT_TRUE(sawStartLights && sawWhite && sawCheckered);

    // A lap of 30 s burns a few tenths of a litre; the next weekend refuels.
    const double used =
        s.front()["FuelLevel"] - s[std::size_t(CycleSeconds * Rate - 2)]["FuelLevel"];
    EXPECT_GT(used, 0.1 * 15);
    EXPECT_LT(used, 1.0 * 15);
    EXPECT_EQ(s.back()["SessionNum"], 0);
    EXPECT_GT(s.back()["FuelLevel"], s[std::size_t(CycleSeconds * Rate - 2)]["FuelLevel"]);
}

TEST(SyntheticSource, ValuesStayInPlausibleRanges)
{
    const struct
    {
        const char* name;
        double low, high;
    } ranges[] = {{"TrackTempCrew", 15, 50},
                  {"AirTemp", 10, 35},
                  {"AirDensity", 1.0, 1.4},
                  {"AirPressure", 95000, 105000},
                  {"WindVel", 0, 15},
                  {"WindDir", 0, 6.2832},
                  {"RelativeHumidity", 0, 1},
                  {"FogLevel", 0, 1},
                  {"Skies", 0, 3},
                  {"WeatherType", 0, 1},
                  {"DisplayUnits", 0, 1},
                  {"PlayerCarPosition", 0, 8},
                  {"PlayerCarClassPosition", 0, 8},
                  {"FuelUsePerHour", 0, 60},
                  {"FuelLevel", 0, 60},
                  {"IsReplayPlaying", 0, 0},
                  {"PlayerCarIdx", 2, 2}};
    SyntheticSource source;
    const std::vector<Sample> s = runCycle(source, CycleSeconds * Rate);
    for (const auto& r : ranges) {
        for (const Sample& x : s) {
            ASSERT_GE(x[r.name], r.low) << r.name;
            ASSERT_LE(x[r.name], r.high) << r.name;
        }
    }
}

TEST(SyntheticSource, SessionTextHasBothSessionsAndChangesWithEachLap)
{
    SyntheticSource source;
    const std::string& text = source.sessionInfo();
    EXPECT_EQ(text.rfind("---\n", 0), 0u);
    EXPECT_EQ(text.substr(text.size() - 4), "...\n");
    const char* const lines[] = {
        "\nWeekendInfo:\n TrackName: kestrelbay gp\n",
        "\n - SessionNum: 0\n   SessionLaps: unlimited\n   SessionTime: 150.0000 sec\n",
        "   SessionType: Practice\n",
        "\n - SessionNum: 1\n   SessionLaps: 10\n   SessionTime: unlimited\n",
        "   SessionType: Race\n",
        "\n DriverCarIdx: 2\n",
        "\n DriverCarFuelKgPerLtr: 0.750\n DriverCarFuelMaxLtr: 60.000\n DriverCarMaxFuelPct: "
        "1.000\n",
    };
    for (const char* line : lines)
        EXPECT_NE(text.find(line), std::string::npos) << line;

    std::vector<int> revisions;
    const std::string before = text;
    runCycle(source, SyntheticSource::LapSeconds * Rate + 1, &revisions);
    EXPECT_NE(revisions.front(), revisions.back());
    EXPECT_NE(source.sessionInfo(), before);
    EXPECT_NE(source.sessionInfo().find("ResultsLapsComplete: 1\n"), std::string::npos);
}
