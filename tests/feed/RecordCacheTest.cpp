#include "feed/RecordSource.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

std::shared_ptr<const FeedRecord> recordOf(std::uint64_t version)
{
    auto record = std::make_shared<FeedRecord>();
    record->version = version;
    return record;
}

// A source that cannot say when it stored: every look asks it again.
class CountingSource final : public RecordSource
{
public:
    std::shared_ptr<const FeedRecord> latest() const override
    {
        ++asked;
        return current;
    }
    std::shared_ptr<const FeedRecord> current = recordOf(1);
    mutable int asked = 0;
};

TEST(RecordCacheTest, KeepsItsCopyUntilTheSlotStoresAnother)
{
    RecordSlot slot;
    RecordCache cache(&slot);
    const FeedRecord* first = cache.latest().get();
    EXPECT_EQ(first->version, 0u); // the record before any data
    EXPECT_EQ(cache.latest().get(), first);

    slot.store(recordOf(7));
    EXPECT_EQ(cache.latest()->version, 7u);
    slot.store(recordOf(8));
    slot.store(recordOf(9));
    EXPECT_EQ(cache.latest()->version, 9u);
}

TEST(RecordCacheTest, AsksASourceThatCannotTellEveryTime)
{
    CountingSource source;
    RecordCache cache(&source);
    EXPECT_EQ(cache.latest()->version, 1u);
    source.current = recordOf(2);
    EXPECT_EQ(cache.latest()->version, 2u);
    EXPECT_EQ(source.asked, 2);
}

// A reader in another thread never sees a record older than one it saw, and
// ends on the last one stored.
TEST(RecordCacheTest, ReaderFollowsAWriterInAnotherThread)
{
    RecordSlot slot;
    constexpr std::uint64_t Last = 20000;
    std::atomic<bool> done{false};
    std::uint64_t seen = 0;
    bool wentBack = false;
    std::thread reader([&] {
        RecordCache cache(&slot);
        while (!done.load()) {
            const std::uint64_t version = cache.latest()->version;
            wentBack = wentBack || version < seen;
            seen = version;
        }
        seen = cache.latest()->version;
    });
    for (std::uint64_t v = 1; v <= Last; ++v)
        slot.store(recordOf(v));
    done = true;
    reader.join();
    EXPECT_FALSE(wentBack);
    EXPECT_EQ(seen, Last);
}

} // namespace
