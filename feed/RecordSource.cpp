#include "feed/RecordSource.h"

#include <atomic>

std::shared_ptr<const FeedRecord> RecordSlot::latest() const
{
    return std::atomic_load(&record);
}

void RecordSlot::store(std::shared_ptr<const FeedRecord> next)
{
    std::atomic_store(&record, std::move(next));
}
