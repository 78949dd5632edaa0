/*
 * Checks the statistics used for latency samples and for whole rounds. LatencyStats collects
 * integer samples and answers percentile, median, maximum and count, also after a merge.
 * spreadOf() reduces a list of doubles to its median, lowest and highest value. The two medians
 * follow different rules for an even number of values.
 */
#include "bench/LatencyStats.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct PercentileCase
{
    std::vector<std::int64_t> samples;
    double p;
    std::int64_t expected;
};

class Percentile : public ::testing::TestWithParam<PercentileCase>
{
};

// The result is always one of the samples: for {4, 1, 3, 2} at 50 the rank is 0.5 * 4 = 2, and the
// second smallest is 2. Percentile 0 gives the smallest, and no samples give 0.
TEST_P(Percentile, IsTheNearestRank)
{
    const PercentileCase& c = GetParam();
    LatencyStats stats;
    for (std::int64_t s : c.samples)
        stats.add(s);
    EXPECT_EQ(stats.percentile(c.p), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Samples, Percentile,
                         ::testing::Values(PercentileCase{{}, 50, 0}, PercentileCase{{7}, 99, 7},
                                           PercentileCase{{5, 1, 3}, 50, 3},
                                           PercentileCase{{4, 1, 3, 2}, 50, 2},
                                           PercentileCase{{4, 1, 3, 2}, 100, 4},
                                           PercentileCase{{4, 1, 3, 2}, 0, 1},
                                           // 1..100 in reverse: p99 is the 99th smallest.
                                           PercentileCase{[] {
                                                              std::vector<std::int64_t> v;
                                                              for (int i = 100; i >= 1; --i)
                                                                  v.push_back(i);
                                                              return v;
                                                          }(),
                                                          99, 99}));

TEST(LatencyStats, MergeKeepsSamplesOfBothAndMaxSeesThem)
{
    LatencyStats a, b;
    a.add(10);
    a.add(30);
    // Asking for the median before adding more shows that later samples still count: after the
    // merge 10, 20, 30, 50 give 20.
    EXPECT_EQ(a.median(), 10);
    b.add(50);
    b.add(20);
    a.merge(b);
    EXPECT_EQ(a.count(), 4u);
    EXPECT_EQ(a.max(), 50);
    EXPECT_EQ(a.median(), 20);
}

} // namespace

namespace {

struct SpreadCase
{
    std::vector<double> values;
    double median, low, high;
};

class Spread : public ::testing::TestWithParam<SpreadCase>
{
};

// Unlike the nearest rank above, {4, 1, 3, 2} gives (2 + 3) / 2 = 2.5. An empty list gives zeros.
TEST_P(Spread, IsTheMiddleRoundAndTheRange)
{
    const SpreadCase& c = GetParam();
    const RoundSpread s = spreadOf(c.values);
    EXPECT_EQ(s.rounds, c.values.size());
    EXPECT_DOUBLE_EQ(s.median, c.median);
    EXPECT_DOUBLE_EQ(s.low, c.low);
    EXPECT_DOUBLE_EQ(s.high, c.high);
}

INSTANTIATE_TEST_SUITE_P(Rounds, Spread,
                         ::testing::Values(SpreadCase{{}, 0, 0, 0}, SpreadCase{{1.5}, 1.5, 1.5, 1.5},
                                           // Unsorted, odd: the middle one.
                                           SpreadCase{{1.2, 0.8, 3.0}, 1.2, 0.8, 3.0},
                                           // Even: the mean of the middle two, not one of them.
                                           SpreadCase{{4, 1, 3, 2}, 2.5, 1, 4}));

} // namespace
