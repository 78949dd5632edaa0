// How long the poller of a signal-less memory file may sleep, for writers
// of several kinds.
#include "simlink/SamplePace.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace {

using simlink::SamplePace;
using Clock = SamplePace::Clock;
using namespace std::chrono;
using namespace std::chrono_literals;

struct Seen
{
    std::int32_t tick;
    double ms; // when it was seen
    // How long before that the last look found nothing new; found at once
    // by a reader that was polling unless told.
    double foundLateByMs = 0.5;
};

struct Case
{
    std::string name;
    std::vector<Seen> seen;
    // How long after the last seen sample the poller may sleep; nullopt:
    // it must keep looking.
    std::optional<double> quietMs;
};

// Samples every `periodMs`, one tick apart, the first at tick `from`.
std::vector<Seen> steady(int count, double periodMs, std::int32_t from = 100)
{
    std::vector<Seen> out;
    for (int i = 0; i < count; ++i)
        out.push_back({from + i, i * periodMs, 0.5});
    return out;
}

std::vector<Seen> operator+(std::vector<Seen> a, const std::vector<Seen>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class SamplePaceTest : public testing::TestWithParam<Case>
{};

TEST_P(SamplePaceTest, SleepsOnlyWhileNoSampleIsDue)
{
    const Case& c = GetParam();
    const Clock::time_point start = Clock::now();
    SamplePace pace;
    auto at = [start](double ms) {
        return start + duration_cast<Clock::duration>(duration<double, std::milli>(ms));
    };
    for (const Seen& s : c.seen)
        pace.seen(s.tick, at(s.ms), at(s.ms - s.foundLateByMs));
    const Clock::time_point until = pace.quietUntil();
    if (!c.quietMs) {
        EXPECT_EQ(until, Clock::time_point::min());
        return;
    }
    ASSERT_NE(until, Clock::time_point::min());
    const Clock::time_point last =
        start + duration_cast<Clock::duration>(duration<double, std::milli>(c.seen.back().ms));
    const double quietMs = duration<double, std::milli>(until - last).count();
    EXPECT_NEAR(quietMs, *c.quietMs, 0.05);
}

// At 60 samples a second the period is 16.67 ms and its last 2.08 ms (an
// eighth, at least 2 ms) are polled.
INSTANTIATE_TEST_SUITE_P(
    Writers, SamplePaceTest,
    testing::Values(
        Case{"nothing_seen", {}, std::nullopt},
        Case{"too_few_to_trust", steady(4, 1000.0 / 60), std::nullopt},
        Case{"steady_60_per_second", steady(12, 1000.0 / 60), 14.58},
        // One sample seen 1.5 ms late: the pace stays, and the next one, on
        // time, 15.17 ms after it, still falls after the sleep.
        Case{"one_late_sample_moves_nothing",
             steady(10, 1000.0 / 60) + std::vector<Seen>{{110, 10 * 1000.0 / 60 + 1.5}}, 14.58},
        // A reader that rests a tenth of a second finds the sample a tick
        // before the one it waits for already there (it passes over it), and
        // then polls for the next one.
        Case{"reader_that_rested",
             {{0, 0}, {5, 91.7, 91.7}, {6, 100}, {11, 191.7, 91.7}, {12, 200}, {17, 291.7, 91.7},
              {18, 300}, {23, 391.7, 91.7}, {24, 400}, {29, 491.7, 91.7}, {30, 500}},
             14.58},
        // After the rest, the sleep runs up to the tick a tenth of a second
        // on from the last sample known closely (500 + 100 - 2.08 ms).
        Case{"after_a_rest",
             {{0, 0}, {6, 100}, {12, 200}, {18, 300}, {24, 400}, {30, 500}, {35, 591.7, 91.7}}, 6.25},
        Case{"found_late_too_far_on",
             steady(12, 1000.0 / 60) + std::vector<Seen>{{122, 400, 200}}, std::nullopt},
        // Found at the first look after a sleep it came early in: the sleep
        // after it is reckoned from the last sample known closely.
        Case{"came_early",
             steady(12, 1000.0 / 60) + std::vector<Seen>{{112, 12 * 1000.0 / 60 + 3.0, 14.0}},
             13 * 1000.0 / 60 - 2.0833 - (12 * 1000.0 / 60 + 3.0)},
        Case{"writer_faster_than_the_margin", steady(12, 2.0), std::nullopt},
        Case{"writer_started_again",
             steady(12, 1000.0 / 60, 5000) + std::vector<Seen>{{3, 300}, {4, 316.7}}, std::nullopt},
        // A pause of the writer teaches nothing; the pace before it holds.
        Case{"writer_paused",
             steady(8, 1000.0 / 60) + std::vector<Seen>{{108, 2000}}, 14.58},
        Case{"ten_per_second", steady(10, 100.0), 87.5}),
    [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

TEST(SamplePace, ForgetStartsOver)
{
    SamplePace pace;
    Clock::time_point at = Clock::now();
    for (int tick = 0; tick < 10; ++tick, at += 16ms)
        pace.seen(tick, at, at - 1ms);
    ASSERT_NE(pace.quietUntil(), Clock::time_point::min());
    pace.forget();
    EXPECT_EQ(pace.quietUntil(), Clock::time_point::min());
}

} // namespace
