// How often the feed publishes: every sample the simulator offers while a
// listener wants every record, ten records a second otherwise, and it
// follows a listener's wish as soon as the listener says it changed.
#include "feed/TelemetryFeed.h"
#include "simlink/SimulatorLink.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// A simulator that has a new sample every tick (2 ms unless told),
// whether or not anyone reads it.
class TickingLink final : public SimulatorLink
{
public:
    // samplesPerSecond: how often a sample comes, each one tick on; the
    // simulator's own tick rate unless told.
    // lastTick: the simulator pauses after that sample (0: never).
    explicit TickingLink(int tickRate = 500, int samplesPerSecond = 0, std::int32_t lastTick = 0)
        : period(std::chrono::microseconds(1000000 / (samplesPerSecond > 0 ? samplesPerSecond : tickRate))),
          lastTick(lastTick)
    {
        layout.header.tickRate = tickRate;
    }

    bool open() override { return true; }
    void close() override {}
    bool isConnected() const override { return true; }
    bool waitForSample(int timeoutMs) override
    {
        const auto deadline = Clock::now() + milliseconds(timeoutMs);
        for (;;) {
            auto now = std::int32_t((Clock::now() - start) / period) + 1;
            if (lastTick > 0)
                now = std::min(now, lastTick);
            if (now != tick) {
                tick = now;
                return true;
            }
            if (Clock::now() >= deadline)
                return false;
            std::this_thread::sleep_for(milliseconds(1));
        }
    }
    const simlink::Layout& sampleLayout() const override { return layout; }
    simlink::ByteView sampleBytes() const override { return {bytes, sizeof bytes}; }
    std::int32_t sampleTick() const override { return tick; }
    std::uint64_t variablesVersion() const override { return 1; }
    std::optional<SessionText> sessionText() override { return std::nullopt; }

private:
    const Clock::duration period;
    const std::int32_t lastTick;
    const Clock::time_point start = Clock::now();
    std::int32_t tick = 0;
    simlink::Layout layout;
    std::uint8_t bytes[8] = {};
};

// Ten records take at least eight whole rests of 100 ms while no one wants
// every sample (the first may be under way when the count starts, and a
// change of wish ends one early), and a few of the link's 2 ms samples while
// someone does.
constexpr int Records = 10;
constexpr milliseconds EightRests{800};

struct Running
{
    TickingLink link;
    TelemetryFeed feed{link};
    explicit Running(int tickRate = 500, int samplesPerSecond = 0, std::int32_t lastTick = 0)
        : link(tickRate, samplesPerSecond, lastTick)
    {
        feed.start();
        // Past the record that says the link is open, before any sample.
        const auto begin = Clock::now();
        while (!feed.latest()->live && Clock::now() - begin < milliseconds(10000))
            std::this_thread::sleep_for(milliseconds(1));
    }
    ~Running() { feed.stop(); }

    // The time the feed takes for the next Records records.
    milliseconds timeForRecords()
    {
        const std::uint64_t from = feed.latest()->version;
        const auto begin = Clock::now();
        while (feed.latest()->version < from + Records && Clock::now() - begin < milliseconds(10000))
            std::this_thread::sleep_for(milliseconds(1));
        EXPECT_GE(feed.latest()->version, from + Records) << "the feed stopped publishing";
        return std::chrono::duration_cast<milliseconds>(Clock::now() - begin);
    }
};

enum class Listening { None, Plain, FlagOff, FlagOn };

struct Pace
{
    const char* name;
    Listening listening;
    bool everySample;
};

class TelemetryFeedPaceTest : public testing::TestWithParam<Pace>
{
};

TEST_P(TelemetryFeedPaceTest, PublishesEverySampleOnlyWhileWanted)
{
    const Pace pace = GetParam();
    Running running;
    std::atomic<bool> wanted{pace.listening == Listening::FlagOn};
    int id = 0;
    if (pace.listening == Listening::Plain)
        id = running.feed.addListener([] {});
    else if (pace.listening != Listening::None)
        id = running.feed.addListenerWhile([] {}, wanted);

    const milliseconds took = running.timeForRecords();
    if (pace.everySample)
        EXPECT_LT(took, EightRests) << "the feed rested between samples that were wanted";
    else
        EXPECT_GE(took, EightRests) << "the feed read every sample though no one wanted them";
    running.feed.removeListener(id);
}

INSTANTIATE_TEST_SUITE_P(
    Listeners, TelemetryFeedPaceTest,
    testing::Values(Pace{"NoListener", Listening::None, false},
                    Pace{"PlainListener", Listening::Plain, true},
                    Pace{"ListenerNotWanting", Listening::FlagOff, false},
                    Pace{"ListenerWanting", Listening::FlagOn, true}),
    [](const testing::TestParamInfo<Pace>& info) { return info.param.name; });

TEST(TelemetryFeedPaceTest, FollowsAChangeOfWishAtOnce)
{
    Running running;
    std::atomic<bool> wanted{false};
    const int id = running.feed.addListenerWhile([] {}, wanted);
    EXPECT_GE(running.timeForRecords(), EightRests);

    wanted = true;
    running.feed.wantedChanged();
    EXPECT_LT(running.timeForRecords(), EightRests);

    wanted = false;
    running.feed.wantedChanged();
    EXPECT_GE(running.timeForRecords(), EightRests);
    running.feed.removeListener(id);
}

// Readers that need only the resting rate, or a rate that divides it, take
// the resting records as they come: each a tenth of a second of ticks on.
TEST(TelemetryFeedPaceTest, RestingRecordsAreATenthOfASecondOfTicksApart)
{
    Running running(60);
    std::vector<std::int32_t> ticks{running.feed.latest()->tick};
    const auto begin = Clock::now();
    while (ticks.size() < 12 && Clock::now() - begin < milliseconds(10000)) {
        const std::int32_t tick = running.feed.latest()->tick;
        if (tick != ticks.back())
            ticks.push_back(tick);
        std::this_thread::sleep_for(milliseconds(1));
    }
    ASSERT_EQ(ticks.size(), 12u);
    // The first record may be the one taken before the first rest.
    for (std::size_t i = 2; i < ticks.size(); ++i)
        EXPECT_EQ(ticks[i] - ticks[i - 1], 60 / RecordSource::RestingRecordsPerSecond) << "record " << i;
}

// A simulator slower than its tick rate says (each sample one tick on, ten
// a second): the resting feed takes each sample it waited for.
TEST(TelemetryFeedPaceTest, ASlowSimulatorLosesNoSampleToTheRest)
{
    Running running(60, 10);
    EXPECT_LT(running.timeForRecords(), milliseconds(1500)) << "samples were passed over";
}

// The simulator's last sample before it pauses is published, whichever
// tick of the resting feed's tenth of a second it falls on.
TEST(TelemetryFeedPaceTest, TheSampleBeforeAPauseIsPublished)
{
    for (std::int32_t last = 38; last <= 43; ++last) {
        Running running(60, 0, last);
        const auto begin = Clock::now();
        while (running.feed.latest()->tick != last && Clock::now() - begin < milliseconds(2000))
            std::this_thread::sleep_for(milliseconds(5));
        EXPECT_EQ(running.feed.latest()->tick, last);
    }
}

TEST(TelemetryFeedPaceTest, RestsAgainOnceThePlainListenerIsGone)
{
    Running running;
    const int id = running.feed.addListener([] {});
    EXPECT_LT(running.timeForRecords(), EightRests);
    running.feed.removeListener(id);
    EXPECT_GE(running.timeForRecords(), EightRests);
}

} // namespace
