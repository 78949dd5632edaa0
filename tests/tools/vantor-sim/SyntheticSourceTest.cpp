// The built-in session: the right variables, and values that move as a
// real session's do over one whole practice-race-cool-down cycle.
#include "tools/vantor-sim/SyntheticSource.h"
#include "telemetry/SampleValues.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <stdexcept>

using namespace vsim;

namespace {

// The values of one tick by name, as doubles whatever their type in the record. at() throws for a
// name that was not collected, so a misspelt name cannot pass as a zero.
struct Sample
{
    std::map<std::string, double> v;
    double operator[](const std::string& name) const { return v.at(name); }
};

// runCycle copies exactly these names into each Sample, so a test that reads another variable
// through a Sample needs it added here first.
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
    // The gtest ASSERT macros work only in functions that return void, so a missing variable stops
    // the test with an exception instead.
    const int index = layout.indexOf(name);
    if (index < 0)
        throw std::invalid_argument("not published: " + name);
    return telemetry::sampleDouble(layout, {record.data(), record.size()}, index, 0);
}

// Advances the source by the given number of ticks and keeps one Sample for each. When revisions
// is given, it receives the session text's revision after each tick, so its entries line up with
// the returned samples.
std::vector<Sample> runCycle(SyntheticSource& source, int samples,
                             std::vector<int>* revisions = nullptr)
{
    std::vector<Sample> out;
    // One buffer serves all ticks, which is why the values are copied into a Sample before the
    // next call to nextSample.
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
// The length of one full cycle in seconds. The race is counted in laps, so its share is laps times
// lap length: 10 laps of 30 s add 300 s. Multiply by Rate for the number of samples.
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
        // This has to stop the test, because the next lines dereference v.
        ASSERT_NE(v, nullptr) << name;
        EXPECT_EQ(v->type, type) << name;
        EXPECT_EQ(v->count, 1) << name;
        // The entry must end inside the sample buffer: a 4-byte value at offset 96 needs a bufLen
        // of at least 100. With a count of 1, one entry is the whole variable.
        EXPECT_LE(v->offset + int(v->entrySize()), layout.header.bufLen) << name;
    }
}

TEST(SyntheticSource, OneCycleRunsAPracticeAndARaceWithFallingFuelAndCountedLaps)
{
    SyntheticSource source;
    // Two seconds more than a cycle, 120 samples at 60 Hz, carry the run into the next practice,
    // where the last checks look for session 0 and a refilled tank.
    const std::vector<Sample> s = runCycle(source, CycleSeconds * Rate + 2 * Rate);

    int maxPracticeLaps = 0, maxRaceLaps = 0;
    bool sawStartLights = false, sawWhite = false, sawCheckered = false;
    // Starts at 1 because each sample is compared with the one before it.
    for (std::size_t i = 1; i < s.size(); ++i) {
        const Sample& a = s[i - 1];
        const Sample& b = s[i];
        // The clock, fuel and lap checks make sense only between two ticks of one session. A tick
        // lasts about 0.0167 s, so the limit of 0.02 also leaves out a session's first tick after
        // zero, while the second, at 0.033 s, is compared.
        const bool sameSession = a["SessionNum"] == b["SessionNum"] && b["SessionTime"] > 0.02;
        if (sameSession) {
            EXPECT_NEAR(b["SessionTime"] - a["SessionTime"], 1.0 / Rate, 1e-9) << i;
            EXPECT_LE(b["FuelLevel"], a["FuelLevel"]) << "fuel rose at sample " << i;
            // The lap count may stay or go up by one in a tick; it may neither skip a lap nor
            // fall.
            EXPECT_TRUE(b["RaceLaps"] == a["RaceLaps"] || b["RaceLaps"] == a["RaceLaps"] + 1) << i;
        }
        // Level and percentage are both published as floats, so the ratio agrees only up to
        // rounding.
        EXPECT_NEAR(b["FuelLevelPct"], b["FuelLevel"] / SyntheticSource::FuelMaxLtr, 1e-6);
        if (b["SessionNum"] == 0) {
            maxPracticeLaps = std::max(maxPracticeLaps, int(b["RaceLaps"]));
            // Practice has no lap limit, so the laps remaining stay at this fixed number instead
            // of counting down.
            EXPECT_EQ(b["SessionLapsRemain"], 32767);
            EXPECT_EQ(b["IsOnTrack"], 1);
        } else {
            maxRaceLaps = std::max(maxRaceLaps, int(b["RaceLaps"]));
            // Laps done and laps remaining add up to the race length at each tick: after 3 of 10
            // laps, 7 remain.
            EXPECT_EQ(b["SessionLapsRemain"], SyntheticSource::RaceLaps - b["RaceLaps"]);
        }
        // A double holds any unsigned 32-bit value exactly, so even the top bit can be tested
        // after the cast.
        const auto flags = static_cast<std::uint32_t>(b["SessionFlags"]);
        // Each flag is up for only part of the cycle, so a sighting in one sample is remembered
        // until the end.
        sawStartLights |= (flags & 0x80000000u) != 0;
        sawWhite |= (flags & 0x2u) != 0;
        sawCheckered |= (flags & 0x1u) != 0;
    }
    // The practice ends after a whole number of laps: 150 s at 30 s a lap makes 5.
    EXPECT_EQ(maxPracticeLaps, SyntheticSource::PracticeSeconds / SyntheticSource::LapSeconds);
    EXPECT_EQ(maxRaceLaps, SyntheticSource::RaceLaps);
    EXPECT_TRUE(sawStartLights && sawWhite && sawCheckered);

    // A lap of 30 s burns a few tenths of a litre; the next weekend refuels.
    const double used =
        s.front()["FuelLevel"] - s[std::size_t(CycleSeconds * Rate - 2)]["FuelLevel"];
    // The 15 laps are 5 of practice and 10 of race, so the fuel used must lie between 1.5 and 15
    // litres. The later reading is taken two samples short of the cycle's length, before the tank
    // is filled again.
    EXPECT_GT(used, 0.1 * 15);
    EXPECT_LT(used, 1.0 * 15);
    EXPECT_EQ(s.back()["SessionNum"], 0);
    EXPECT_GT(s.back()["FuelLevel"], s[std::size_t(CycleSeconds * Rate - 2)]["FuelLevel"]);
}

TEST(SyntheticSource, ValuesStayInPlausibleRanges)
{
    // Both bounds are inclusive, and a row with equal bounds pins a constant, as for PlayerCarIdx.
    // The limit for WindDir lies just above two pi, so a full turn in radians still passes after
    // rounding to float.
    const struct
    {
        // Each name must also be in TheVariables, or the lookup in the Sample throws.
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
            // Stops at the first value out of range. A cycle has more than 27000 samples, and a
            // variable that is off would otherwise report a failure for nearly each of them.
            ASSERT_GE(x[r.name], r.low) << r.name;
            ASSERT_LE(x[r.name], r.high) << r.name;
        }
    }
}

TEST(SyntheticSource, SessionTextHasBothSessionsAndChangesWithEachLap)
{
    SyntheticSource source;
    const std::string& text = source.sessionInfo();
    // Searching backwards from position 0 can match only at position 0, so this asks whether the
    // text starts with the marker that opens a YAML document.
    EXPECT_EQ(text.rfind("---\n", 0), 0u);
    EXPECT_EQ(text.substr(text.size() - 4), "...\n");
    // The line break in front ties a match to the start of a line, and the blanks after it fix the
    // indentation. In YAML the indentation decides which section a key belongs to, so a key at the
    // wrong depth fails here.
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
    // This has to be a copy: text may refer to the source's own string, which would change along
    // with it and leave nothing to compare.
    const std::string before = text;
    // One lap is 30 times 60, or 1800 samples. The extra one makes sure the tick that completes
    // the lap is part of the run.
    runCycle(source, SyntheticSource::LapSeconds * Rate + 1, &revisions);
    // The revision has to move together with the text, since a reader can tell from the number
    // alone that the text needs parsing again.
    EXPECT_NE(revisions.front(), revisions.back());
    EXPECT_NE(source.sessionInfo(), before);
    EXPECT_NE(source.sessionInfo().find("ResultsLapsComplete: 1\n"), std::string::npos);
}

TEST(SyntheticSource, EveryVariableHasAUnitOrADescriptionAndDashboardVariablesAreThere)
{
    using telemetry::VarType;
    // Variables with the CarIdx prefix are arrays with one entry for each car, so their count is
    // the size of the field; the others hold a single value.
    const struct
    {
        const char* name;
        VarType type;
        int count;
    } dashboard[] = {{"Speed", VarType::Float, 1},
                     {"RPM", VarType::Float, 1},
                     {"Gear", VarType::Int, 1},
                     {"Throttle", VarType::Float, 1},
                     {"Brake", VarType::Float, 1},
                     {"Lap", VarType::Int, 1},
                     {"LapDistPct", VarType::Float, 1},
                     {"LapCurrentLapTime", VarType::Float, 1},
                     {"LapLastLapTime", VarType::Float, 1},
                     {"LapBestLapTime", VarType::Float, 1},
                     {"PlayerCarMyIncidentCount", VarType::Int, 1},
                     {"EngineWarnings", VarType::BitField, 1},
                     {"PitSvFlags", VarType::BitField, 1},
                     {"dpFuelFill", VarType::Float, 1},
                     {"OnPitRoad", VarType::Bool, 1},
                     {"CarIdxLapDistPct", VarType::Float, SyntheticSource::FieldSize},
                     {"CarIdxPosition", VarType::Int, SyntheticSource::FieldSize},
                     {"CarIdxClassPosition", VarType::Int, SyntheticSource::FieldSize},
                     {"CarIdxLap", VarType::Int, SyntheticSource::FieldSize},
                     {"CarIdxF2Time", VarType::Float, SyntheticSource::FieldSize},
                     {"CarIdxOnPitRoad", VarType::Bool, SyntheticSource::FieldSize}};
    SyntheticSource source;
    const telemetry::Layout& layout = source.layout();
    for (const auto& d : dashboard) {
        const telemetry::VarInfo* v = layout.find(d.name);
        ASSERT_NE(v, nullptr) << d.name;
        EXPECT_EQ(v->type, d.type) << d.name;
        EXPECT_EQ(v->count, d.count) << d.name;
    }
    for (const telemetry::VarInfo& v : layout.vars) {
        EXPECT_FALSE(v.desc.empty()) << v.name;
        // The whole array has to fit in the buffer, not just its first entry, hence the
        // multiplication by count.
        EXPECT_LE(v.offset + int(v.entrySize()) * v.count, layout.header.bufLen) << v.name;
        // The pointer difference is the variable's own index. If two variables shared a name,
        // indexOf would give one index for both, and the check would fail for at least one of
        // them.
        EXPECT_EQ(layout.indexOf(v.name), &v - layout.vars.data()) << "twice: " << v.name;
    }
}

// Entry `entry` of a variable in a record.
double entryOf(const telemetry::Layout& layout, const std::vector<std::uint8_t>& record,
               const char* name, int entry)
{
    // The name must be published and the entry must be below the variable's count; unlike valueOf,
    // this does not check first.
    return telemetry::sampleDouble(layout, {record.data(), record.size()}, layout.indexOf(name),
                                   entry);
}

TEST(SyntheticSource, DashboardValuesMovePlausiblyOverACycle)
{
    SyntheticSource source;
    const telemetry::Layout& layout = source.layout();
    constexpr int Player = SyntheticSource::PlayerCarIdx;
    constexpr int Field = SyntheticSource::FieldSize;
    std::vector<std::uint8_t> record;
    // Captures record by reference, so each call reads the tick that nextSample wrote last.
    auto v = [&](const char* name, int entry = 0) { return entryOf(layout, record, name, entry); };

    // The values of the previous tick, which the checks below compare with the current one.
    double lapTimeBefore = 0, lastBefore = 0, bestBefore = 0, incidentsBefore = 0;
    // No session has this number, so the first tick counts as a new session and is not compared
    // with the zeros above.
    double sessionBefore = -1;
    int lapBefore = 0;
    std::set<double> lastLapTimes;
    bool sawLimiter = false, sawService = false, sawIncident = false, sawTopGear = false;
    for (int i = 0; i < CycleSeconds * Rate; ++i) {
        source.nextSample(record);
        const bool onTrack = v("IsOnTrack") == 1;
        // Lap clock, best lap and incident count may start over when the session changes, so they
        // are compared only within one session.
        const bool sameSession = v("SessionNum") == sessionBefore;
        ASSERT_GE(v("Gear"), 0);
        ASSERT_LE(v("Gear"), 6);
        ASSERT_GT(v("RPM"), 0);
        ASSERT_LE(v("RPM"), SyntheticSource::ShiftLightBlinkRPM);
        // Comparing the two conditions checks both directions: a gear is engaged on track and none
        // is off track. The speed check below works the same way.
        ASSERT_EQ(v("Gear") > 0, onTrack);
        ASSERT_EQ(v("Speed") > 0, onTrack);
        for (const char* pedal : {"Throttle", "Brake"}) {
            ASSERT_GE(v(pedal), 0) << pedal;
            ASSERT_LE(v(pedal), 1) << pedal;
        }
        ASSERT_FALSE(v("Throttle") > 0.5 && v("Brake") > 0.5) << i;
        sawTopGear |= v("Gear") >= 5;

        // The lap clock runs within a lap and starts again with the next.
        if (sameSession && onTrack && v("Lap") == lapBefore) {
            // The lap clock is published as a float, hence a wider tolerance than the 1e-9 used
            // for SessionTime, which is a double.
            ASSERT_NEAR(v("LapCurrentLapTime") - lapTimeBefore, 1.0 / Rate, 1e-4) << i;
        }
        if (sameSession && v("Lap") == lapBefore + 1) {
            // The clock may show at most a few ticks when the lap number goes up: 0.1 s is six
            // ticks at 60 Hz.
            ASSERT_LT(v("LapCurrentLapTime"), 0.1) << i;
            // Two laps in a row with the same time would fail, so the source has to vary its lap
            // times.
            ASSERT_NE(v("LapLastLapTime"), lastBefore) << i;
        }
        if (v("LapLastLapTime") > 0) {
            // Zero means no lap has been completed yet. After that, a lap time must lie within a
            // second of the nominal one, so between 29 and 31 s for a 30 s lap.
            ASSERT_NEAR(v("LapLastLapTime"), SyntheticSource::LapSeconds, 1.0);
            ASSERT_LE(v("LapBestLapTime"), v("LapLastLapTime"));
            ASSERT_GT(v("LapBestLapTime"), 0);
            lastLapTimes.insert(v("LapLastLapTime"));
        } else {
            ASSERT_EQ(v("LapBestLapTime"), 0);
        }
        if (sameSession) {
            // The first completed lap lifts the best time from zero, which is allowed; from then
            // on it may only fall. Going from 0 to 30.2 to 29.9 passes, and going back up to 30.2
            // fails.
            ASSERT_TRUE(bestBefore == 0 || v("LapBestLapTime") <= bestBefore) << i;
            ASSERT_GE(v("PlayerCarMyIncidentCount"), incidentsBefore) << i;
        }
        sawIncident |= v("PlayerCarMyIncidentCount") > 0;

        // The limiter light is on exactly on pit road; a fuel fill asked for
        // shows in both pit-service variables.
        const auto warnings = static_cast<std::uint32_t>(v("EngineWarnings"));
        ASSERT_EQ((warnings & 0x10u) != 0, v("OnPitRoad") == 1) << i;
        ASSERT_EQ(v("CarIdxOnPitRoad", Player), v("OnPitRoad")) << i;
        sawLimiter |= (warnings & 0x10u) != 0;
        const auto service = static_cast<std::uint32_t>(v("PitSvFlags"));
        ASSERT_EQ((service & 0x10u) != 0, v("dpFuelFill") == 1) << i;
        sawService |= service != 0;

        // The field: the player's entries match the player's own values, and
        // the running order is a permutation with growing gaps.
        ASSERT_EQ(v("CarIdxPosition", Player), v("PlayerCarPosition")) << i;
        ASSERT_EQ(v("CarIdxClassPosition", Player), v("PlayerCarClassPosition")) << i;
        // Entry 0 is the pace car, which is why the loops over the field start at 1.
        ASSERT_EQ(v("CarIdxLapDistPct", 0), -1) << "the pace car stays away";
        // Off track the field's entries are all -1, as checked further down, so the player's entry
        // matches LapDistPct only while on track.
        if (onTrack) {
            ASSERT_NEAR(v("CarIdxLapDistPct", Player), v("LapDistPct"), 1e-6) << i;
            ASSERT_EQ(v("CarIdxLap", Player), v("Lap")) << i;
        }
        if (v("PlayerCarPosition") > 0) {
            // Keyed by position, so two cars in the same place would share an entry and leave the
            // map too small. Positions are whole numbers, so Field - 1 different keys running from
            // 1 to Field - 1 mean that each place is taken exactly once.
            std::map<double, double> gapByPosition;
            for (int car = 1; car < Field; ++car)
                gapByPosition[v("CarIdxPosition", car)] = v("CarIdxF2Time", car);
            ASSERT_EQ(gapByPosition.size(), std::size_t(Field - 1)) << i;
            ASSERT_EQ(gapByPosition.begin()->first, 1) << i;
            ASSERT_EQ(gapByPosition.rbegin()->first, Field - 1) << i;
            // Starts below zero so that the leader's gap of 0 passes the strict comparison. The
            // map is walked in order of position, so each car must be further behind than the one
            // ahead of it.
            double gap = -1;
            for (const auto& [position, f2] : gapByPosition) {
                ASSERT_GT(f2, gap) << "position " << position << " at " << i;
                gap = f2;
            }
        }
        for (int car = 1; car < Field; ++car) {
            const double pct = v("CarIdxLapDistPct", car);
            // The fraction must stay below 1, because a car that crosses the line starts again at
            // 0.
            ASSERT_TRUE(onTrack ? pct >= 0 && pct < 1 : pct == -1) << car << " at " << i;
        }

        // Saved only after all checks of this tick, which still need the previous values.
        lapTimeBefore = v("LapCurrentLapTime");
        lastBefore = v("LapLastLapTime");
        bestBefore = v("LapBestLapTime");
        incidentsBefore = v("PlayerCarMyIncidentCount");
        lapBefore = int(v("Lap"));
        sessionBefore = v("SessionNum");
    }
    // Many checks above hold trivially if the event never happens, so the cycle must have shown
    // each of these at least once.
    EXPECT_TRUE(sawLimiter && sawService && sawIncident && sawTopGear);
    EXPECT_GT(lastLapTimes.size(), 3u) << "lap times vary";
}

TEST(SyntheticSource, SessionTextHasTheShiftPointsAndTheField)
{
    SyntheticSource source;
    const std::string& text = source.sessionInfo();
    for (const char* line :
         {"\n DriverCarSLFirstRPM: 5800.000\n", "\n DriverCarSLShiftRPM: 7200.000\n",
          "\n DriverCarSLLastRPM: 7600.000\n", "\n DriverCarSLBlinkRPM: 7800.000\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line;
    for (int car = 0; car < SyntheticSource::FieldSize; ++car) {
        // The line break after the number keeps car 1 from matching the entry of car 10.
        const std::string entry = "\n - CarIdx: " + std::to_string(car) + "\n   UserName: ";
        const std::size_t at = text.find(entry);
        ASSERT_NE(at, std::string::npos) << car;
        // The search starts one character on because the entry itself begins with the same
        // separator. After the last entry there may be no further match; substr then simply runs
        // to the end of the text.
        const std::size_t next = text.find("\n - ", at + 1);
        // Looking only inside this car's entry keeps the next car's number from hiding a missing
        // one.
        EXPECT_NE(text.substr(at, next - at).find("\n   CarNumber: \""), std::string::npos) << car;
    }
}
