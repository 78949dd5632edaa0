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
    EXPECT_EQ(a.median(), 10);
    b.add(50);
    b.add(20);
    a.merge(b);
    EXPECT_EQ(a.count(), 4u);
    EXPECT_EQ(a.max(), 50);
    EXPECT_EQ(a.median(), 20);
}

} // namespace
