#include "server/SharedSnapshot.h"

void SharedSnapshot::assign(const SimSnapshot& snapshot)
{
    std::lock_guard<std::mutex> lock(mutex);
    record = snapshot;
}

SimSnapshot SharedSnapshot::copy() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return record;
}
