#include "feed/RecordSource.h"

#include <atomic>

std::shared_ptr<const FeedRecord> RecordSlot::latest() const
{
    return std::atomic_load(&record);
}

std::uint64_t RecordSlot::stores() const
{
    return storeCount.load(std::memory_order_acquire);
}

void RecordSlot::store(std::shared_ptr<const FeedRecord> next)
{
    std::atomic_store(&record, std::move(next));
    // After the record: a reader that sees the new count takes a record at
    // least this new.
    storeCount.fetch_add(1, std::memory_order_release);
}

const std::shared_ptr<const FeedRecord>& RecordCache::latest()
{
    const std::uint64_t now = source->stores();
    if (!copy || now == RecordSource::Unknown || now != copiedAt) {
        copy = source->latest();
        copiedAt = now;
    }
    return copy;
}
