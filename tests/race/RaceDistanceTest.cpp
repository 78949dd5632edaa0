#include "race/RaceDistance.h"

#include <gtest/gtest.h>

namespace {

struct LapsLeftCase
{
    const char* what;
    race::DistanceInput in;
    std::optional<double> expected;
};

class LapsLeftTest : public testing::TestWithParam<LapsLeftCase>
{
};

TEST_P(LapsLeftTest, Laps)
{
    const LapsLeftCase& c = GetParam();
    const std::optional<double> got = race::lapsLeftInRace(c.in);
    ASSERT_EQ(bool(got), bool(c.expected)) << c.what;
    if (got) {
        EXPECT_NEAR(*got, *c.expected, 1e-9) << c.what;
    }
}

race::DistanceInput lapsRace(int laps, double leader, double player, double leaderPace = 90.0,
                             double playerPace = 90.0)
{
    race::DistanceInput in;
    in.sessionLaps = laps;
    in.leaderProgress = leader;
    in.playerProgress = player;
    in.leaderPace = leaderPace;
    in.playerPace = playerPace;
    return in;
}

race::DistanceInput timedRace(double remain, double leader, double player, double leaderPace,
                              double playerPace)
{
    race::DistanceInput in;
    in.timeRemain = remain;
    in.leaderProgress = leader;
    in.playerProgress = player;
    in.leaderPace = leaderPace;
    in.playerPace = playerPace;
    return in;
}

INSTANTIATE_TEST_SUITE_P(
    Rules, LapsLeftTest,
    testing::Values(
        LapsLeftCase{"player leads a laps race", lapsRace(20, 5.25, 5.25), 14.75},
        LapsLeftCase{"half a lap behind the leader", lapsRace(20, 5.75, 5.25), 14.75},
        LapsLeftCase{"a lap down finishes a lap early", lapsRace(20, 6.5, 5.25), 13.75},
        LapsLeftCase{"race over for the leader: finish this lap", lapsRace(20, 20.1, 19.5), 0.5},
        // 100 s left, leader 30 s from the line, laps of 60 s: crossings at 30 and 90
        // are before time runs out, the one at 150 s after: the leader finishes there.
        LapsLeftCase{"timed race, leader's rule", timedRace(100.0, 3.5, 3.5, 60.0, 60.0), 2.5},
        // The leader crosses at 150 s; a player 20 s behind on the lap crosses at
        // 50, 110 and 170 s: the first crossing after the leader's finish ends it.
        LapsLeftCase{"timed race, player behind on the lap",
                     timedRace(100.0, 3.5, 3.0 + 1.0 / 6.0, 60.0, 60.0), 3.0 - 1.0 / 6.0},
        LapsLeftCase{"time already up: the leader's next crossing",
                     timedRace(0.0, 3.5, 3.5, 60.0, 60.0), 0.5},
        LapsLeftCase{"no limit", race::DistanceInput{std::nullopt, std::nullopt, 1, 90, 1, 90},
                     std::nullopt},
        LapsLeftCase{"no pace", lapsRace(20, 5.0, 5.0, 0.0, 0.0), std::nullopt}));

TEST(LapsLeftTest, BothLimitsTheEarlierEndsTheRace)
{
    race::DistanceInput in = timedRace(1000.0, 5.0, 5.0, 60.0, 60.0);
    in.sessionLaps = 8; // 3 laps to go, long before the time runs out
    EXPECT_NEAR(*race::lapsLeftInRace(in), 3.0, 1e-9);
    in.sessionLaps = 50;
    // 1000 s: crossings every 60 s from 60 s; the first at or after 1000 s is 1020 s.
    EXPECT_NEAR(*race::lapsLeftInRace(in), 17.0, 1e-9);
}

TEST(FuelPlanTest, UnknownPerLapLeavesEverythingUnknown)
{
    const race::FuelPlan plan = race::planFuel({30.0, 100.0, std::nullopt, 10.0, 1.0});
    EXPECT_FALSE(plan.lapsInTank);
    EXPECT_FALSE(plan.toFinish);
    EXPECT_FALSE(plan.toAdd);
    EXPECT_FALSE(plan.stops);
}

TEST(FuelPlanTest, EnoughFuelNeedsNothing)
{
    const race::FuelPlan plan = race::planFuel({30.0, 100.0, 2.0, 10.0, 1.0});
    EXPECT_DOUBLE_EQ(*plan.lapsInTank, 15.0);
    EXPECT_DOUBLE_EQ(*plan.toFinish, 20.0);
    EXPECT_DOUBLE_EQ(*plan.toAdd, 0.0);
    EXPECT_EQ(*plan.stops, 0);
}

TEST(FuelPlanTest, ShortfallWithMarginAndStops)
{
    // 40 laps of 3 l with one lap margin: 123 l, 30 l aboard: 93 l short.
    race::FuelPlan plan = race::planFuel({30.0, 100.0, 3.0, 40.0, 1.0});
    EXPECT_DOUBLE_EQ(*plan.toFinish, 120.0);
    EXPECT_DOUBLE_EQ(*plan.toAdd, 70.0); // all that fits now
    EXPECT_EQ(*plan.stops, 1);
    plan = race::planFuel({30.0, 100.0, 3.0, 80.0, 1.0});
    EXPECT_EQ(*plan.stops, 3); // 213 l short, 100 l a stop
    plan = race::planFuel({30.0, std::nullopt, 3.0, 40.0, 2.0});
    EXPECT_DOUBLE_EQ(*plan.toAdd, 96.0);
    EXPECT_FALSE(plan.stops);
}

} // namespace
