// The race model against the scripted race of vantor-sim, whose every value
// is known: positions through an overtake and a pit stop, gaps, the
// relative with a lapped car, the player's laps (pit, yellow and tow laps
// not clean), fuel per lap, laps left and fuel to finish.
#include "race/RaceModel.h"
#include "race/SessionParser.h"
#include "tools/vantor-sim/ScriptedRace.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>

namespace {

using vsim::ScriptedRace;

// Tolerances, and why.
constexpr double GapShare = 0.02;    // gaps come from the class's estimated lap, not each car's pace
constexpr double GapSeconds = 0.05;  // plus a sample's worth
constexpr double LapSeconds = 0.002; // the crossing is placed on a straight line between samples
constexpr double FuelLitres = 0.01;  // fuel is sampled, not integrated
constexpr double LapsLeft = 0.02;    // paces are averaged over the laps driven

struct Checkpoint
{
    ScriptedRace::Truth truth;
    std::shared_ptr<const race::RaceRecord> record;
};

struct RaceRun
{
    std::vector<Checkpoint> samples; // every 7th sample, and the last
    std::map<int, int> finishedLaps; // by car index
};

RaceRun runRace(bool timed, int samples)
{
    ScriptedRace source(timed);
    const auto layout = std::make_shared<const telemetry::Layout>(source.layout());
    std::string why;
    const auto session = race::parseSessionInfo(source.sessionInfo(), &why);
    EXPECT_TRUE(session) << why;
    race::RaceModel model;
    std::vector<std::uint8_t> record;
    RaceRun run;
    for (int i = 0; i < samples; ++i) {
        source.nextSample(record);
        race::RaceInput in;
        in.state = race::SimState::Running;
        in.tick = i + 1;
        in.layout = layout;
        in.sample = {record.data(), record.size()};
        in.session = session;
        auto rec = model.update(in);
        if (i % 7 == 0 || i == samples - 1)
            run.samples.push_back({source.truth(), std::move(rec)});
    }
    for (const auto& c : source.truth().cars)
        if (c.finishedLaps)
            run.finishedLaps[c.carIdx] = *c.finishedLaps;
    return run;
}

// Far enough from the line that the simulator's and the truth's lap
// counts agree without a sample between them.
bool nearLine(double progress)
{
    const double s = progress - std::floor(progress);
    return s < 0.002 || s > 0.998;
}

const race::CarState* car(const race::RaceRecord& r, int carIdx)
{
    for (const race::CarState& c : r.cars)
        if (c.carIdx == carIdx)
            return &c;
    return nullptr;
}

constexpr int LapRaceSamples = 60 * 290;

class RaceTruthTest : public testing::Test
{
protected:
    static void SetUpTestSuite() { lapRace = new RaceRun(runRace(false, LapRaceSamples)); }
    static void TearDownTestSuite()
    {
        delete lapRace;
        lapRace = nullptr;
    }
    static RaceRun* lapRace;
};
RaceRun* RaceTruthTest::lapRace = nullptr;

TEST_F(RaceTruthTest, LivePositionsFollowTheTrack)
{
    int checked = 0;
    std::set<int> playerPositions;
    for (const Checkpoint& c : lapRace->samples) {
        bool crossing = false;
        for (const auto& t : c.truth.cars)
            crossing = crossing || nearLine(t.progress);
        if (crossing || c.truth.tick < 30)
            continue;
        for (const auto& t : c.truth.cars) {
            const race::CarState* got = car(*c.record, t.carIdx);
            ASSERT_TRUE(got) << t.carIdx;
            ASSERT_EQ(got->position, t.position) << "car " << t.carIdx << " at tick " << c.truth.tick;
            ASSERT_EQ(got->classPosition, t.position);
        }
        // Ordered by live position, the pace car (away) last.
        EXPECT_EQ(c.record->cars.front().position, 1);
        EXPECT_EQ(c.record->cars.back().carIdx, 0);
        EXPECT_EQ(c.record->player.position, c.truth.cars[1].position);
        playerPositions.insert(c.truth.cars[1].position);
        ++checked;
    }
    EXPECT_GT(checked, 1000);
    // The player passes the car ahead (4th to 3rd), loses places in the pits.
    EXPECT_TRUE(playerPositions.count(3));
    EXPECT_TRUE(playerPositions.count(4));
    EXPECT_TRUE(playerPositions.count(5));
}

TEST_F(RaceTruthTest, GapsToTheLeaderAndTheCarAhead)
{
    int checked = 0;
    for (const Checkpoint& c : lapRace->samples) {
        if (c.truth.tick < 60 * 45 || c.truth.checkered)
            continue; // every car has a lap time
        std::map<int, double> truthGap;
        for (const auto& t : c.truth.cars)
            truthGap[t.position] = t.gapToLeader;
        for (const auto& t : c.truth.cars) {
            if (nearLine(t.progress))
                continue;
            const race::CarState* got = car(*c.record, t.carIdx);
            ASSERT_TRUE(got && got->gapToLeader) << t.carIdx;
            EXPECT_NEAR(*got->gapToLeader, t.gapToLeader, GapSeconds + GapShare * t.gapToLeader)
                << "car " << t.carIdx << " at tick " << c.truth.tick;
            if (t.position == 1) {
                EXPECT_FALSE(got->gapToAhead);
            } else {
                ASSERT_TRUE(got->gapToAhead);
                EXPECT_GE(*got->gapToAhead, 0.0);
            }
            ++checked;
        }
    }
    EXPECT_GT(checked, 5000);
}

TEST_F(RaceTruthTest, RelativeAcrossTheLineAndWithTheLappedCar)
{
    bool sawLappedBehind = false, sawAcrossLine = false;
    for (const Checkpoint& c : lapRace->samples) {
        const auto& rel = c.record->relative;
        if (rel.empty())
            continue;
        const double me = c.truth.cars[1].progress;
        // Ordered ahead first: gaps fall, the player's own entry at 0.
        for (std::size_t i = 1; i < rel.size(); ++i)
            ASSERT_GE(rel[i - 1].gap, rel[i].gap);
        for (const race::RelativeCar& r : rel) {
            if (r.carIdx == ScriptedRace::PlayerCarIdx || r.carIdx == 0)
                continue;
            const double other = c.truth.cars[std::size_t(r.carIdx - 1)].progress;
            double d = (other - std::floor(other)) - (me - std::floor(me));
            if (d > 0.5) d -= 1.0;
            if (d <= -0.5) d += 1.0;
            if (std::abs(d) < 0.003 || std::abs(std::abs(d) - 0.5) < 0.003)
                continue;
            EXPECT_EQ(r.gap > 0.0, d > 0.0) << "car " << r.carIdx << " tick " << c.truth.tick;
            EXPECT_NEAR(r.gap, d * ScriptedRace::NominalLap, 0.05);
            const int laps = int(std::lround(other - me - d));
            EXPECT_EQ(r.lapDiff, std::clamp(laps, -1, 1)) << "car " << r.carIdx << " tick " << c.truth.tick;
            if (r.carIdx == 6 && laps < 0 && r.gap < 0.0)
                sawLappedBehind = true;
            // Ahead on track, but behind the line: the share wrapped between them.
            if ((other - std::floor(other)) < (me - std::floor(me)) && d > 0.0)
                sawAcrossLine = true;
        }
    }
    EXPECT_TRUE(sawLappedBehind);
    EXPECT_TRUE(sawAcrossLine);
}

TEST_F(RaceTruthTest, PlayerLapsAreTimedAndJudged)
{
    const Checkpoint& last = lapRace->samples.back();
    const auto& truth = last.truth.playerLaps;
    ASSERT_GE(truth.size(), std::size_t(ScriptedRace::RaceLaps));
    std::map<int, race::LapEntry> got;
    for (const race::LapEntry& e : *last.record->laps)
        got[e.lap] = e;
    int dirty = 0;
    for (const auto& t : truth) {
        ASSERT_TRUE(got.count(t.lap)) << "lap " << t.lap;
        const race::LapEntry& e = got[t.lap];
        ASSERT_TRUE(e.time && e.fuelUsed) << "lap " << t.lap;
        EXPECT_NEAR(*e.time, t.time, LapSeconds) << "lap " << t.lap;
        EXPECT_NEAR(*e.fuelUsed, t.fuelUsed, FuelLitres) << "lap " << t.lap;
        EXPECT_EQ(e.clean, t.clean) << "lap " << t.lap;
        dirty += t.clean ? 0 : 1;
    }
    // The in-lap and out-lap, the yellow lap and the tow lap.
    EXPECT_FALSE(got[ScriptedRace::PitLap].clean);
    EXPECT_FALSE(got[ScriptedRace::PitLap + 1].clean);
    EXPECT_GE(dirty, 4);
    // The stint began at the pit exit.
    EXPECT_EQ(last.record->player.stintLaps, int(truth.size()) - ScriptedRace::PitLap);
}

TEST_F(RaceTruthTest, FuelPerLapAndFuelToFinish)
{
    int checked = 0;
    const int finish = lapRace->finishedLaps.at(ScriptedRace::PlayerCarIdx);
    EXPECT_EQ(finish, ScriptedRace::RaceLaps);
    for (const Checkpoint& c : lapRace->samples) {
        const race::FuelState& f = c.record->fuel;
        const double progress = c.truth.cars[1].progress;
        if (c.truth.playerLaps.empty() || !c.truth.playerLaps.front().clean) {
            EXPECT_FALSE(f.perLap) << c.truth.tick; // no clean lap yet: unknown, not 0
            EXPECT_FALSE(f.toFinish);
            continue;
        }
        ASSERT_TRUE(f.perLap && f.lapsInTank && f.level) << c.truth.tick;
        EXPECT_NEAR(*f.perLap, ScriptedRace::FuelPerLap, FuelLitres);
        EXPECT_NEAR(*f.lapsInTank, *f.level / ScriptedRace::FuelPerLap, 0.05);
        if (c.truth.checkered || nearLine(progress) || progress < ScriptedRace::PitLap + 0.2)
            continue;
        ASSERT_TRUE(f.lapsLeftInRace && f.toFinish && f.toAdd && f.stops) << c.truth.tick;
        const double lapsLeft = finish - progress;
        EXPECT_NEAR(*f.lapsLeftInRace, lapsLeft, LapsLeft) << c.truth.tick;
        EXPECT_NEAR(*f.toFinish, lapsLeft * ScriptedRace::FuelPerLap, 2 * LapsLeft + FuelLitres);
        const double shortfall = (lapsLeft + 1.0) * ScriptedRace::FuelPerLap - *f.level;
        EXPECT_NEAR(*f.toAdd, std::max(0.0, shortfall), 0.1);
        EXPECT_EQ(*f.stops, shortfall > 0.1 ? 1 : shortfall < -0.1 ? 0 : *f.stops);
        ++checked;
    }
    EXPECT_GT(checked, 100);
}

TEST(RaceTruthTimedTest, LapsLeftFollowTheLeadersRule)
{
    const RaceRun run = runRace(true, 60 * 260);
    const int finish = run.finishedLaps.at(ScriptedRace::PlayerCarIdx);
    const int leaderFinish = run.finishedLaps.at(1);
    // The leader finishes the lap after time ran out.
    EXPECT_GT(leaderFinish * 29.8, ScriptedRace::TimedSeconds);
    int checked = 0;
    for (const Checkpoint& c : run.samples) {
        const double progress = c.truth.cars[1].progress;
        if (c.truth.checkered || nearLine(progress) || progress < ScriptedRace::PitLap + 0.2)
            continue;
        ASSERT_TRUE(c.record->sessionState.timeRemain);
        EXPECT_FALSE(c.record->sessionState.laps);
        ASSERT_TRUE(c.record->fuel.lapsLeftInRace) << c.truth.tick;
        EXPECT_NEAR(*c.record->fuel.lapsLeftInRace, finish - progress, LapsLeft) << c.truth.tick;
        ++checked;
    }
    EXPECT_GT(checked, 100);
}

TEST(RaceTruthTimedTest, JsonOfTheRecordHasTheContractsShape)
{
    const RaceRun run = runRace(false, 60 * 190);
    const std::string& json = run.samples.back().record->json();
    for (const char* member :
         {"\"state\":\"running\"", "\"track\":{\"name\":\"Kestrel Bay Circuit\",\"length\":2450}",
          "\"session\":{\"num\":0,\"type\":\"Race\",\"laps\":8,\"time\":null", "\"flag\":\"yellow\"",
          "\"team\":\",Comma Crew\"", "\"team\":\"Team: Red #5\"", "\"classColor\":\"#ffda59\"",
          "\"relative\":[", "\"laps\":[{\"lap\":0,\"time\":null", "\"marginLaps\":1",
          "\"cleanLapsUsed\":", "\"ownBest\":"})
        EXPECT_NE(json.find(member), std::string::npos) << member << "\n" << json;
    // One text per record.
    EXPECT_EQ(&json, &run.samples.back().record->json());
}

} // namespace
