// The publisher's block, read back with the test's own reader.
#include "tools/vantor-sim/Publisher.h"
#include "tools/vantor-sim/InputFiles.h"
#include "telemetry/LayoutWriter.h"
#include "tests/tools/vantor-sim/SimTestSupport.h"

#include <gtest/gtest.h>

using namespace vsim;

namespace {

// Four variables of four different types, the last an array of three entries, at 60 ticks a
// second.
telemetry::Layout smallLayout()
{
    using telemetry::VarType;
    telemetry::LayoutBuilder b(60);
    b.add("SessionTime", VarType::Double, "s", "Seconds since session start");
    b.add("RaceLaps", VarType::Int, "", "Laps");
    b.add("IsOnTrack", VarType::Bool, "", "On track");
    b.add("CarIdxLapDistPct", VarType::Float, "%", "Per car", 3);
    return b.finish();
}

// Looks straight into the region's bytes, so a view made once shows each later write by the
// publisher. The region must outlive it.
simtest::BlockView view(MemoryRegion& region)
{
    return simtest::BlockView{region.bytes.data(), region.bytes.size()};
}

// A sample with the same value in all its bytes, so a single byte tells which sample a buffer
// holds.
std::vector<std::uint8_t> recordWith(const telemetry::Layout& layout, std::uint8_t fill)
{
    return std::vector<std::uint8_t>(std::size_t(layout.header.bufLen), fill);
}

} // namespace

TEST(Publisher, WritesHeaderVariablesAndBuffersInsideTheBlock)
{
    const telemetry::Layout layout = smallLayout();
    // The size is worked out for the same session text capacity, 1000, that layOut() gets below;
    // the two have to agree.
    MemoryRegion region(Publisher::requiredSize(layout, 1000));
    Publisher publisher(region);
    std::string error;
    ASSERT_TRUE(publisher.layOut(layout, 1000, error)) << error;
    ASSERT_TRUE(publisher.setSessionInfo("---\nWeekendInfo:\n TrackName: test\n...\n", error));

    const simtest::BlockView b = view(region);
    EXPECT_EQ(b.ver(), 2);
    EXPECT_EQ(b.status() & 1, 0) << "not connected before the first sample";
    EXPECT_EQ(b.tickRate(), 60);
    EXPECT_EQ(b.numVars(), 4);
    EXPECT_EQ(b.numBuf(), 3);
    EXPECT_EQ(b.bufLen(), layout.header.bufLen);
    // The room for the text may be larger than asked for, but not smaller.
    EXPECT_GE(b.sessionInfoLen(), 1000);
    EXPECT_EQ(b.sessionInfoUpdate(), 1);
    EXPECT_EQ(b.sessionText(), "---\nWeekendInfo:\n TrackName: test\n...\n");

    // Nothing overlaps and everything lies inside the block.
    struct Range
    {
        // Half-open: end is the first byte after the range, so two ranges may touch.
        std::int64_t begin, end;
    };
    // The header takes 112 bytes and a variable header 144, so the four variables need 576. With
    // the session text and the three buffers that makes six ranges.
    std::vector<Range> ranges = {
        {0, 112},
        {b.sessionInfoOffset(), b.sessionInfoOffset() + b.sessionInfoLen()},
        {b.varHeaderOffset(), b.varHeaderOffset() + 144 * b.numVars()}};
    for (int i = 0; i < 3; ++i)
        ranges.push_back({b.bufOffset(i), b.bufOffset(i) + b.bufLen()});
    for (std::size_t i = 0; i < ranges.size(); ++i) {
        EXPECT_LE(ranges[i].end, std::int64_t(region.size()));
        // Starting at i + 1 compares each pair once, 15 pairs for six ranges.
        for (std::size_t j = i + 1; j < ranges.size(); ++j)
            EXPECT_TRUE(ranges[i].end <= ranges[j].begin || ranges[j].end <= ranges[i].begin)
                << "ranges " << i << " and " << j << " overlap";
    }

    // Types are given as the numbers a reader finds in the block: 5 double, 2 int, 1 bool, 4
    // float. A changed enum value would therefore fail here.
    const struct
    {
        const char* name;
        int type;
        int count;
    } vars[] = {
        {"SessionTime", 5, 1}, {"RaceLaps", 2, 1}, {"IsOnTrack", 1, 1}, {"CarIdxLapDistPct", 4, 3}};
    for (const auto& v : vars) {
        const simtest::BlockView::Var found = b.var(v.name);
        EXPECT_EQ(found.type, v.type) << v.name;
        EXPECT_EQ(found.count, v.count) << v.name;
        // The offset has to be the layout's own, since samples are copied in as they are and
        // readers find values by it.
        EXPECT_EQ(found.offset, layout.find(v.name)->offset) << v.name;
    }
}

TEST(Publisher, WritesEachSampleIntoTheOldestBufferThenRaisesItsTick)
{
    const telemetry::Layout layout = smallLayout();
    MemoryRegion region(Publisher::requiredSize(layout, 64));
    Publisher publisher(region);
    std::string error;
    ASSERT_TRUE(publisher.layOut(layout, 64, error));
    publisher.setConnected(true);

    const simtest::BlockView b = view(region);
    std::vector<int> buffersUsed;
    for (int n = 1; n <= 7; ++n) {
        // Sample n is filled with the byte n and is expected to get tick n, so content and tick
        // can be compared directly.
        publisher.publish(recordWith(layout, std::uint8_t(n)).data());
        const int newest = b.newestBuffer();
        buffersUsed.push_back(newest);
        EXPECT_EQ(b.tickCount(newest), n);
        EXPECT_EQ(publisher.tickCount(), n);
        EXPECT_EQ(region.bytes[std::size_t(b.bufOffset(newest))], n);
        // First and last byte together show that the whole length of the record was copied.
        EXPECT_EQ(region.bytes[std::size_t(b.bufOffset(newest) + b.bufLen() - 1)], n);
        // The two samples before it are still whole for readers copying them.
        if (n >= 3) {
            for (int i = 0; i < 3; ++i) {
                // After sample 5 the buffers hold ticks 4, 5 and 3, which gives ages 1, 0 and 2.
                // An age above 2 would mean that a buffer was passed over.
                const int age = n - b.tickCount(i);
                EXPECT_TRUE(age >= 0 && age <= 2);
                EXPECT_EQ(region.bytes[std::size_t(b.bufOffset(i))], b.tickCount(i));
            }
        }
    }
    EXPECT_EQ(buffersUsed, (std::vector<int>{0, 1, 2, 0, 1, 2, 0}));
    // One signal for each sample; setConnected() raises none.
    EXPECT_EQ(region.dataReadySignals, 7);
}

TEST(Publisher, SessionUpdateCounterRisesOnlyWhenTheTextChanges)
{
    const telemetry::Layout layout = smallLayout();
    MemoryRegion region(Publisher::requiredSize(layout, 256));
    Publisher publisher(region);
    std::string error;
    ASSERT_TRUE(publisher.layOut(layout, 256, error));
    const simtest::BlockView b = view(region);

    // A text to set, whether it is accepted, and the counter and text a reader must see
    // afterwards. The steps build on each other, so their order matters.
    struct Step
    {
        std::string text;
        bool fits;
        int counter;
        std::string published;
    };
    const std::string longText(200, 'x');
    // Setting the same text again leaves the counter at 1, so readers need not parse it again.
    // With a capacity of 256, a text of 256 characters is refused, and the counter and the earlier
    // text stay as they were.
    const Step steps[] = {
        {"---\nA\n", true, 1, "---\nA\n"},
        {"---\nA\n", true, 1, "---\nA\n"},
        {longText, true, 2, longText},
        {"---\nB\n", true, 3, "---\nB\n"}, // no rest of the longer text behind it
        {std::string(256, 'y'), false, 3, "---\nB\n"},
    };
    for (const Step& s : steps) {
        EXPECT_EQ(publisher.setSessionInfo(s.text, error), s.fits);
        EXPECT_EQ(b.sessionInfoUpdate(), s.counter);
        EXPECT_EQ(b.sessionText(), s.published);
    }
}

TEST(Publisher, StatusBitFollowsTheConnectionAndClearsWhenThePublisherGoes)
{
    const telemetry::Layout layout = smallLayout();
    MemoryRegion region(Publisher::requiredSize(layout, 64));
    // Made outside the inner block, like the region, so that the status can still be read after
    // the publisher is destroyed.
    const simtest::BlockView b = view(region);
    {
        Publisher publisher(region);
        std::string error;
        ASSERT_TRUE(publisher.layOut(layout, 64, error));
        publisher.setConnected(true);
        EXPECT_EQ(b.status() & 1, 1);
        publisher.setConnected(false);
        EXPECT_EQ(b.status() & 1, 0);
        // Set once more, so that the destructor has a bit to clear.
        publisher.setConnected(true);
        EXPECT_EQ(b.status() & 1, 1);
    }
    EXPECT_EQ(b.status() & 1, 0);
}

TEST(Publisher, TooSmallARegionIsRefused)
{
    const telemetry::Layout layout = smallLayout();
    // One byte short of the required size, the closest case that must fail.
    MemoryRegion region(Publisher::requiredSize(layout, 64) - 1);
    Publisher publisher(region);
    std::string error;
    EXPECT_FALSE(publisher.layOut(layout, 64, error));
    EXPECT_FALSE(error.empty());
}

TEST(Publisher, AdoptsAMemoryImageAsItIsAndKeepsItTicking)
{
    MemoryImage image;
    std::string error;
    ASSERT_TRUE(loadMemoryImage(simtest::fixturePath("monza-testing-memory.bin"), image, error));
    // Exactly as large as the image, which adopt() has to be content with.
    MemoryRegion region(image.bytes.size());
    Publisher publisher(region);
    ASSERT_TRUE(publisher.adopt(image, error)) << error;
    publisher.setConnected(true);

    const simtest::BlockView b = view(region);
    // The counter is the image's own and does not start again at 1.
    EXPECT_EQ(b.sessionInfoUpdate(), 3);
    EXPECT_NE(b.sessionText().find("TrackName: monza full"), std::string::npos);
    // setConnected() has changed the status, which lies in the first 8 bytes. From byte 8 on, the
    // region must equal the image, old tick counts included.
    EXPECT_TRUE(std::equal(region.bytes.begin() + 8, region.bytes.end(), image.bytes.begin() + 8));

    // Ticks 2004, 2005, 2003: the next sample goes into buffer 2 as 2006.
    const std::vector<std::uint8_t> record(image.buffer(1),
                                           image.buffer(1) + image.layout.header.bufLen);
    // Buffer 2 has the lowest tick, 2003, so it is the oldest. The new tick is the highest one
    // plus one: 2005 + 1.
    publisher.publish(record.data());
    EXPECT_EQ(b.newestBuffer(), 2);
    EXPECT_EQ(b.tickCount(2), 2006);
    // The record is a copy of buffer 1, the image's newest, so the time is the same as before.
    EXPECT_DOUBLE_EQ(b.value("SessionTime"), 53.14999923705867);
    // The ticks are now 2004, 2005 and 2006, which makes buffer 0 the oldest.
    publisher.publish(record.data());
    EXPECT_EQ(b.newestBuffer(), 0);
    EXPECT_EQ(b.tickCount(0), 2007);
}
