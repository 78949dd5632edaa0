// The memory file in the runtime directory: what the link does when the file
// behind its mapping is replaced, grows, shrinks or is something else.
#include "tests/simlink/support/LiveSimulator.h"
#include "simlink/SimulatorLink.h"
#include "tests/simlink/support/TelemetryImage.h"

#include <gtest/gtest.h>

#include <string>

#include <sys/stat.h>
#include <unistd.h>

using simlink::VarType;

namespace {

simtest::TelemetryImage makeImage(const std::string& track, int textRoom = 0)
{
    simtest::ImageOptions options;
    options.sessionInfoLen = textRoom;
    return simtest::TelemetryImage(
        {{"SessionTime", VarType::Double}, {"FuelLevel", VarType::Float}},
        "---\nWeekendInfo:\n TrackName: " + track + "\n...\n", options);
}

class MemoryFileTest : public testing::Test
{
protected:
    MemoryFileTest() : image(makeImage("old track")), sim(image.size()), link(sim.runtimeDir())
    {
        image.format(sim.memory());
    }

    // Writes a new layout into the memory as it is now and publishes one sample.
    void startRun(const std::string& track, int tick, double sessionTime, int textRoom = 0)
    {
        image = makeImage(track, textRoom);
        image.format(sim.memory());
        image.publish(sim.memory(), tick, {{"SessionTime", sessionTime}, {"FuelLevel", 10.0}});
    }

    double sessionTime() const { return link.readDouble(link.variableIndex("SessionTime"), 0); }
    std::string trackName()
    {
        char buffer[2048 + 1];
        return link.sessionValue("WeekendInfo:TrackName:", buffer, 2048) == 1 ? buffer : "<none>";
    }

    simtest::TelemetryImage image;
    simtest::LiveSimulator sim;
    SimulatorLink link;
};

TEST_F(MemoryFileTest, ReplacedFileIsMappedAgain)
{
    image.publish(sim.memory(), 50, {{"SessionTime", 5.0}});
    ASSERT_TRUE(link.open());
    ASSERT_TRUE(link.waitForSample(1000));
    EXPECT_EQ(trackName(), "old track");

    // Same size and the same tick: only the new inode tells the runs apart.
    sim.replaceFile(image.size());
    startRun("new track", 50, 0.5);
    ASSERT_TRUE(link.waitForSample(1000));
    EXPECT_EQ(sessionTime(), 0.5);
    EXPECT_EQ(trackName(), "new track");
}

TEST_F(MemoryFileTest, GrownFileIsMappedAgain)
{
    image.publish(sim.memory(), 1, {{"SessionTime", 1.0}});
    ASSERT_TRUE(link.open());
    ASSERT_TRUE(link.waitForSample(1000));

    // A larger text moves the buffers beyond the old end of the file.
    const simtest::TelemetryImage bigger = makeImage("grown track", 256 * 1024);
    ASSERT_GT(static_cast<std::size_t>(bigger.bufferOffset(0)), sim.size());
    sim.resizeInPlace(bigger.size());
    startRun("grown track", 2, 2.0, 256 * 1024);
    ASSERT_TRUE(link.waitForSample(1000));
    EXPECT_EQ(sessionTime(), 2.0);
    EXPECT_EQ(trackName(), "grown track");
}

TEST_F(MemoryFileTest, FileShrunkInPlaceIsNotReadBeyondItsEnd)
{
    const simtest::TelemetryImage bigger = makeImage("big", 256 * 1024);
    sim.resizeInPlace(bigger.size());
    startRun("big", 1, 1.0, 256 * 1024);
    ASSERT_TRUE(link.open());
    ASSERT_TRUE(link.waitForSample(1000));

    // The header still reads, but the buffers now lie past the end of the
    // file: touching the old mapping there would fault.
    sim.resizeInPlace(4096);
    simtest::storeInt32(sim.memory() + simlink::bufferTickOffset(0), 2); // a new tick
    EXPECT_FALSE(link.waitForSample(16));
    EXPECT_FALSE(link.isConnected());
    EXPECT_EQ(trackName(), "<none>");
}

TEST_F(MemoryFileTest, FileShrunkAfterAQuietWaitIsNotReadBeyondItsEnd)
{
    const simtest::TelemetryImage bigger = makeImage("big", 256 * 1024);
    sim.resizeInPlace(bigger.size());
    startRun("big", 1, 1.0, 256 * 1024);
    ASSERT_TRUE(link.open());
    ASSERT_TRUE(link.waitForSample(1000));
    EXPECT_FALSE(link.waitForSample(16)); // nothing new: the wait saw no change

    // Read straight after the change, with no wait in between.
    sim.resizeInPlace(4096);
    EXPECT_EQ(trackName(), "<none>");
    EXPECT_FALSE(link.waitForSample(16));
    EXPECT_FALSE(link.isConnected());
}

TEST_F(MemoryFileTest, EmptyReplacementIsWaitedOut)
{
    image.publish(sim.memory(), 1, {{"SessionTime", 1.0}});
    ASSERT_TRUE(link.open());
    ASSERT_TRUE(link.waitForSample(1000));

    sim.replaceFile(0); // created, not sized yet
    EXPECT_FALSE(link.waitForSample(16));
    EXPECT_FALSE(link.isConnected());

    sim.replaceFile(image.size());
    startRun("sized at last", 1, 3.0);
    ASSERT_TRUE(link.waitForSample(1000));
    EXPECT_EQ(sessionTime(), 3.0);
    EXPECT_EQ(trackName(), "sized at last");
}

TEST_F(MemoryFileTest, RemovedFileKeepsTheLastSampleUntilItGoesStale)
{
    image.publish(sim.memory(), 1, {{"SessionTime", 1.0}});
    ASSERT_TRUE(link.open());
    ASSERT_TRUE(link.waitForSample(1000));
    ASSERT_EQ(::unlink(sim.memoryFilePath().c_str()), 0);
    EXPECT_FALSE(link.waitForSample(16));
    EXPECT_TRUE(link.isConnected());
    EXPECT_EQ(sessionTime(), 1.0);
}

TEST(MemoryFileKindTest, SomethingOtherThanAFileIsNotOpened)
{
    simtest::LiveSimulator sim(std::size_t{0});
    ASSERT_EQ(::unlink(sim.memoryFilePath().c_str()), 0);
    SimulatorLink link(sim.runtimeDir());

    ASSERT_EQ(::mkfifo(sim.memoryFilePath().c_str(), 0600), 0);
    EXPECT_FALSE(link.open()); // and it does not hang on the FIFO
    EXPECT_FALSE(link.waitForSample(2));
    ASSERT_EQ(::unlink(sim.memoryFilePath().c_str()), 0);

    ASSERT_EQ(::mkdir(sim.memoryFilePath().c_str(), 0700), 0);
    EXPECT_FALSE(link.open());
    EXPECT_FALSE(link.waitForSample(2));
    ASSERT_EQ(::rmdir(sim.memoryFilePath().c_str()), 0);

    EXPECT_FALSE(SimulatorLink("").open());
}

} // namespace
