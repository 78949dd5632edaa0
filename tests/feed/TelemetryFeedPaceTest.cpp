// How often the feed publishes: every sample the simulator offers while a
// listener wants every record, ten records a second otherwise, and it
// follows a listener's wish as soon as the listener says it changed.
#include "feed/TelemetryFeed.h"
#include "simlink/SimulatorLink.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// A simulator that has a new sample every 2 ms, whether or not anyone reads it.
class TickingLink final : public SimulatorLink
{
public:
    TickingLink() { layout.header.tickRate = 500; }

    bool open() override { return true; }
    void close() override {}
    bool isConnected() const override { return true; }
    bool waitForSample(int timeoutMs) override
    {
        const auto deadline = Clock::now() + milliseconds(timeoutMs);
        for (;;) {
            const auto now = std::int32_t((Clock::now() - start) / milliseconds(2)) + 1;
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
    Running()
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

TEST(TelemetryFeedPaceTest, RestsAgainOnceThePlainListenerIsGone)
{
    Running running;
    const int id = running.feed.addListener([] {});
    EXPECT_LT(running.timeForRecords(), EightRests);
    running.feed.removeListener(id);
    EXPECT_GE(running.timeForRecords(), EightRests);
}

} // namespace
