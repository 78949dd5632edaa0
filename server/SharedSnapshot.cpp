#include "server/SharedSnapshot.h"

void SharedSnapshot::assign(const SimSnapshot& snapshot)
{
    // Only the GUI thread assigns, so the version needs no guard.
    auto next = std::make_shared<FeedRecord>();
    next->version = slot.latest()->version + 1;
    next->snapshot = snapshot;
    slot.store(std::move(next));
}

SimSnapshot SharedSnapshot::copy() const
{
    return slot.latest()->snapshot;
}

std::shared_ptr<const FeedRecord> SharedSnapshot::latest() const
{
    return slot.latest();
}
