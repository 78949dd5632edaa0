// The link against a simulator stand-in in the same process that writes
// samples the way the simulator does: the wait, the newest buffer, torn
// copies, restarts, the status bit and the 30-second rule.
#include "tests/simlink/support/LiveSimulator.h"
#include "simlink/SimulatorLink.h"
#include "tests/simlink/support/TelemetryImage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <random>
#include <string>
#include <thread>

using simlink::VarType;
using simtest::SampleValues;

namespace {

const std::vector<simtest::VarSpec> kVars = {
    {"SessionTime", VarType::Double},    {"SessionNum", VarType::Int},
    {"SessionFlags", VarType::BitField}, {"IsOnTrack", VarType::Bool},
    {"FuelLevel", VarType::Float},       {"Skies", VarType::Int}};

const std::string kText = "---\nWeekendInfo:\n TrackName: first track\n...\n";

SampleValues at(double sessionTime, double fuel = 50.0)
{
    return {{"SessionTime", sessionTime},  {"SessionNum", 1},
            {"SessionFlags", 0x80000004u}, {"IsOnTrack", 1},
            {"FuelLevel", fuel},           {"Skies", 2}};
}

// A link whose sample clock the test moves, and which can let the
// simulator rewrite the buffer in the middle of a copy.
class TestLink : public SimulatorLink
{
public:
    using SimulatorLink::SimulatorLink;

    std::function<void()> onCopied;
    int copies = 0;
    Clock::duration clockOffset{};

protected:
    void sampleCopied() override
    {
        ++copies;
        if (onCopied)
            onCopied();
    }
    Clock::time_point currentTime() const override { return Clock::now() + clockOffset; }
};

class LiveLinkTest : public testing::Test
{
protected:
    explicit LiveLinkTest(simtest::ImageOptions options = {})
        : image(kVars, kText, options), sim(image.size()), link(sim.runtimeDir())
    {
        image.format(sim.memory());
    }

    void publish(int tick, const SampleValues& values)
    {
        image.publish(sim.memory(), tick, values);
        sim.signalDataReady();
    }

    double sessionTime() const { return link.readDouble(link.variableIndex("SessionTime"), 0); }

    std::string trackName()
    {
        char buffer[2048 + 1];
        return link.sessionValue("WeekendInfo:TrackName:", buffer, 2048) == 1 ? buffer : "<none>";
    }

    simtest::TelemetryImage image;
    simtest::LiveSimulator sim; // declared before the link: outlives it
    TestLink link;
};

TEST_F(LiveLinkTest, NothingBeforeTheFirstSample)
{
    ASSERT_TRUE(link.open());
    EXPECT_FALSE(link.waitForSample(16));
    EXPECT_FALSE(link.isConnected());
    EXPECT_EQ(link.variableIndex("SessionTime"), -1);
    EXPECT_EQ(trackName(), "<none>");
}

TEST_F(LiveLinkTest, TakesEachNewSampleOnce)
{
    ASSERT_TRUE(link.open());
    publish(1, at(10.5, 42.25));
    ASSERT_TRUE(link.waitForSample(1000));
    EXPECT_TRUE(link.isConnected());
    EXPECT_EQ(sessionTime(), 10.5);
    EXPECT_EQ(link.readFloat(link.variableIndex("FuelLevel"), 0), 42.25f);
    EXPECT_EQ(link.readInt(link.variableIndex("SessionFlags"), 0),
              static_cast<int>(0x80000004u - 0x100000000ll));
    EXPECT_TRUE(link.readBool(link.variableIndex("IsOnTrack"), 0));
    EXPECT_EQ(link.readInt(link.variableIndex("Skies"), 0), 2);
    EXPECT_EQ(trackName(), "first track");

    EXPECT_FALSE(link.waitForSample(16));
    EXPECT_TRUE(link.isConnected());
    EXPECT_EQ(sessionTime(), 10.5); // the last sample stays readable

    publish(2, at(10.6));
    ASSERT_TRUE(link.waitForSample(1000));
    EXPECT_EQ(sessionTime(), 10.6);
}

TEST_F(LiveLinkTest, WaitEndsWhenASampleArrives)
{
    ASSERT_TRUE(link.open());
    // Should the wait not wake up on the data-ready signal, it would see
    // the second sample, published only when the first was not taken in time.
    std::promise<void> taken;
    std::future<void> takenSignal = taken.get_future();
    std::thread simulator([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        publish(1, at(77.0));
        if (takenSignal.wait_for(std::chrono::seconds(3)) == std::future_status::timeout)
            publish(2, at(88.0));
    });
    const bool got = link.waitForSample(20000);
    const double value = sessionTime();
    taken.set_value();
    simulator.join();
    ASSERT_TRUE(got);
    EXPECT_EQ(value, 77.0);
}

// However the writer tells of its samples, each wait ends with the sample it
// waits for, also after the writer started again: should a wait oversleep,
// the writer, tired of waiting for the sample to be taken, publishes the
// next, and the reader sees that one instead.
class WriterWakesTest : public testing::TestWithParam<simtest::Wakes>
{
protected:
    WriterWakesTest() : image(kVars, kText), sim(image.size(), GetParam()), link(sim.runtimeDir())
    {
        image.format(sim.memory());
    }

    // Samples first to last, each 0-9 ms after the one before was taken.
    void expectEachWaitEndsAtItsSample(int first, int last)
    {
        std::mutex mutex;
        std::condition_variable takenChanged;
        int taken = first - 1;
        std::thread writer([&] {
            std::minstd_rand random(static_cast<unsigned>(first));
            for (int tick = first; tick <= last; ++tick) {
                std::this_thread::sleep_for(std::chrono::milliseconds(random() % 10));
                image.publish(sim.memory(), tick, at(tick));
                sim.signalDataReady();
                std::unique_lock<std::mutex> lock(mutex);
                takenChanged.wait_for(lock, std::chrono::seconds(3), [&] { return taken >= tick; });
            }
        });
        for (int tick = first; tick <= last; ++tick) {
            const bool got = link.waitForSample(20000);
            const double value = sessionTime();
            {
                std::lock_guard<std::mutex> lock(mutex);
                taken = tick;
            }
            takenChanged.notify_all();
            EXPECT_TRUE(got);
            EXPECT_EQ(value, tick);
            if (!got || value != tick)
                break;
        }
        {
            std::lock_guard<std::mutex> lock(mutex);
            taken = last;
        }
        takenChanged.notify_all();
        writer.join();
    }

    double sessionTime() const { return link.readDouble(link.variableIndex("SessionTime"), 0); }

    simtest::TelemetryImage image;
    simtest::LiveSimulator sim;
    SimulatorLink link;
};

TEST_P(WriterWakesTest, EachWaitEndsAtItsSample)
{
    ASSERT_TRUE(link.open());
    expectEachWaitEndsAtItsSample(1, 40);
#ifndef _WIN32
    // A new run: a new memory file and (for a writer that keeps one) a new
    // wake-up file, while the reader waits on the old one.
    sim.replaceFile(image.size());
    image.format(sim.memory());
    expectEachWaitEndsAtItsSample(1, 20);
#endif
}

#ifdef _WIN32
INSTANTIATE_TEST_SUITE_P(Writers, WriterWakesTest, testing::Values(simtest::Wakes::Raised));
#else
INSTANTIATE_TEST_SUITE_P(Writers, WriterWakesTest,
                         testing::Values(simtest::Wakes::Raised, simtest::Wakes::NotRaised,
                                         simtest::Wakes::NoFile),
                         [](const testing::TestParamInfo<simtest::Wakes>& info) {
                             switch (info.param) {
                             case simtest::Wakes::Raised:
                                 return "WakeFileRaised";
                             case simtest::Wakes::NotRaised:
                                 return "WakeFileNeverRaised";
                             case simtest::Wakes::NoFile:
                                 return "NoWakeFile";
                             }
                             return "unknown";
                         });
#endif

TEST_F(LiveLinkTest, NewestOfTheRotatingBuffersWins)
{
    ASSERT_TRUE(link.open());
    publish(1, at(1.0));
    publish(2, at(2.0));
    publish(3, at(3.0));
    ASSERT_TRUE(link.waitForSample(1000));
    EXPECT_EQ(sessionTime(), 3.0);
    publish(4, at(4.0)); // back in buffer 0
    ASSERT_TRUE(link.waitForSample(1000));
    EXPECT_EQ(sessionTime(), 4.0);
}

TEST_F(LiveLinkTest, LowerTickAfterARestartIsANewSample)
{
    ASSERT_TRUE(link.open());
    publish(5000, at(500.0));
    ASSERT_TRUE(link.waitForSample(1000));
    image.format(sim.memory());
    publish(3, at(0.05));
    ASSERT_TRUE(link.waitForSample(1000));
    EXPECT_EQ(sessionTime(), 0.05);
}

// The variables are read again only when their headers change; a
// simulator that rewrites them in place (another order, another type, a
// renamed variable) is read by its new headers from the next sample on.
struct RewrittenVariables
{
    const char* what;
    std::vector<simtest::VarSpec> vars;
    bool changed;
};

class VariablesRewrittenTest : public LiveLinkTest,
                               public testing::WithParamInterface<RewrittenVariables>
{
};

TEST_P(VariablesRewrittenTest, NextSampleIsReadByTheHeadersInTheMemory)
{
    ASSERT_TRUE(link.open());
    publish(1, at(1.0, 40.0));
    ASSERT_TRUE(link.waitForSample(1000));
    const std::uint64_t before = link.variablesVersion();

    simtest::TelemetryImage rewritten(GetParam().vars, kText);
    ASSERT_EQ(rewritten.size(), image.size());
    rewritten.format(sim.memory());
    SampleValues values = at(2.0, 30.0);
    values["FuelLevelPct"] = 30.0;
    rewritten.publish(sim.memory(), 2, values);
    ASSERT_TRUE(link.waitForSample(1000));

    EXPECT_EQ(link.variablesVersion() != before, GetParam().changed);
    EXPECT_EQ(sessionTime(), 2.0);
    for (const simtest::VarSpec& var : GetParam().vars) {
        if (var.type == VarType::Float) {
            EXPECT_EQ(link.readFloat(link.variableIndex(var.name.c_str()), 0), 30.0f) << var.name;
        }
    }
    const bool renamed = std::none_of(GetParam().vars.begin(), GetParam().vars.end(),
                                      [](const simtest::VarSpec& v) { return v.name == "FuelLevel"; });
    EXPECT_EQ(link.variableIndex("FuelLevel") < 0, renamed);
    EXPECT_EQ(link.sampleLayout().vars.size(), GetParam().vars.size());
    for (std::size_t i = 0; i < GetParam().vars.size(); ++i)
        EXPECT_EQ(std::string(link.sampleLayout().vars[i].name), GetParam().vars[i].name);
}

INSTANTIATE_TEST_SUITE_P(
    Headers, VariablesRewrittenTest,
    testing::Values(
        RewrittenVariables{"same", kVars, false},
        RewrittenVariables{"reordered",
                           {{"Skies", VarType::Int},
                            {"FuelLevel", VarType::Float},
                            {"IsOnTrack", VarType::Bool},
                            {"SessionFlags", VarType::BitField},
                            {"SessionNum", VarType::Int},
                            {"SessionTime", VarType::Double}},
                           true},
        RewrittenVariables{"renamed",
                           {{"SessionTime", VarType::Double},
                            {"SessionNum", VarType::Int},
                            {"SessionFlags", VarType::BitField},
                            {"IsOnTrack", VarType::Bool},
                            {"FuelLevelPct", VarType::Float},
                            {"Skies", VarType::Int}},
                           true}),
    [](const testing::TestParamInfo<RewrittenVariables>& info) { return info.param.what; });

TEST_F(LiveLinkTest, StatusBitClearedMeansNotConnected)
{
    ASSERT_TRUE(link.open());
    publish(9, at(9.0));
    ASSERT_TRUE(link.waitForSample(1000));

    image.setStatus(sim.memory(), false);
    EXPECT_FALSE(link.waitForSample(16));
    EXPECT_FALSE(link.isConnected());
    EXPECT_EQ(sessionTime(), 0.0);
    EXPECT_EQ(link.readInt(link.variableIndex("Skies"), 0), 0);
    EXPECT_FALSE(link.readBool(link.variableIndex("IsOnTrack"), 0));
    EXPECT_EQ(trackName(), "<none>");

    // The tick seen before is forgotten: the same sample counts again.
    image.setStatus(sim.memory(), true);
    ASSERT_TRUE(link.waitForSample(1000));
    EXPECT_TRUE(link.isConnected());
    EXPECT_EQ(sessionTime(), 9.0);
}

TEST_F(LiveLinkTest, NoNewSampleFor30SecondsMeansNotConnected)
{
    ASSERT_TRUE(link.open());
    publish(1, at(1.0));
    ASSERT_TRUE(link.waitForSample(1000));
    link.clockOffset = std::chrono::seconds(29);
    EXPECT_TRUE(link.isConnected());
    link.clockOffset = std::chrono::seconds(31);
    EXPECT_FALSE(link.isConnected());
    EXPECT_EQ(sessionTime(), 0.0);
    EXPECT_EQ(trackName(), "<none>");

    publish(2, at(2.0));
    ASSERT_TRUE(link.waitForSample(1000));
    EXPECT_TRUE(link.isConnected());
    EXPECT_EQ(sessionTime(), 2.0);
}

TEST_F(LiveLinkTest, SessionTextFollowsItsUpdateCounter)
{
    ASSERT_TRUE(link.open());
    publish(1, at(1.0));
    ASSERT_TRUE(link.waitForSample(1000));
    EXPECT_EQ(trackName(), "first track");
    image.setSessionText(sim.memory(),
                         "---\r\nWeekendInfo:\r\n TrackName: second track\r\n...\r\n");
    EXPECT_EQ(trackName(), "second track");
}

TEST_F(LiveLinkTest, LayoutThatStopsFittingMeansNotConnected)
{
    ASSERT_TRUE(link.open());
    publish(1, at(1.0));
    ASSERT_TRUE(link.waitForSample(1000));
    simtest::storeInt32(sim.memory() + 32, 9); // numBuf
    publish(2, at(2.0));
    EXPECT_FALSE(link.waitForSample(16));
    EXPECT_FALSE(link.isConnected());
    EXPECT_EQ(sessionTime(), 0.0);
    EXPECT_EQ(trackName(), "<none>");
}

TEST_F(LiveLinkTest, CloseReleasesAndOpenStartsAfresh)
{
    ASSERT_TRUE(link.open());
    publish(1, at(1.0));
    ASSERT_TRUE(link.waitForSample(1000));
    link.close();
    EXPECT_FALSE(link.isConnected());
    EXPECT_FALSE(link.waitForSample(16));
    EXPECT_EQ(sessionTime(), 0.0);
    link.close(); // twice is harmless

    ASSERT_TRUE(link.open());
    ASSERT_TRUE(link.waitForSample(1000));
    EXPECT_EQ(sessionTime(), 1.0);
}

// With one buffer, every sample the simulator writes lands in the buffer
// the link is copying.
class TornCopyTest : public LiveLinkTest, public testing::WithParamInterface<int>
{
protected:
    TornCopyTest() : LiveLinkTest(oneBuffer()) {}
    static simtest::ImageOptions oneBuffer()
    {
        simtest::ImageOptions options;
        options.numBuf = 1;
        return options;
    }
};

TEST_P(TornCopyTest, CopyIsRetriedTwiceAtMost)
{
    const int rewrites = GetParam();
    ASSERT_TRUE(link.open());
    publish(100, at(100.0));
    int tick = 100;
    link.onCopied = [&] {
        if (tick < 100 + rewrites) {
            ++tick;
            publish(tick, at(tick));
        }
    };

    const bool took = link.waitForSample(0);
    if (rewrites <= 2) {
        ASSERT_TRUE(took);
        EXPECT_EQ(link.copies, rewrites + 1);
        EXPECT_EQ(sessionTime(), 100.0 + rewrites); // the copy after the last rewrite
    } else {
        EXPECT_FALSE(took);
        EXPECT_EQ(link.copies, 3);
        EXPECT_FALSE(link.isConnected()); // no torn copy was kept
        // The next round finds the buffer at rest.
        link.onCopied = nullptr;
        ASSERT_TRUE(link.waitForSample(0));
        EXPECT_EQ(sessionTime(), 103.0);
    }
}

INSTANTIATE_TEST_SUITE_P(Rewrites, TornCopyTest, testing::Values(0, 1, 2, 3));

TEST(LinkWithoutSimulatorTest, OpenFailsAndTheWaitReturnsEmpty)
{
#ifdef _WIN32
    SimulatorLink link; // no named mapping exists while no test simulator runs
#else
    SimulatorLink link("/nonexistent/vantor-runtime");
#endif
    EXPECT_FALSE(link.open());
    EXPECT_FALSE(link.waitForSample(16));
    EXPECT_FALSE(link.isConnected());
    EXPECT_EQ(link.variableIndex("SessionTime"), -1);
    EXPECT_EQ(link.readInt(0, 0), 0);
    char buffer[2049];
    EXPECT_EQ(link.sessionValue("WeekendInfo:TrackName:", buffer, 2048), 0);
    link.broadcast(14, 0, 0); // sends nothing, and must not fail
    link.close();
}

} // namespace
