/*
 * Answers questions about a layout already read or built, by linear search, so repeated lookups
 * are better done once and kept.
 */
#include "telemetry/Layout.h"

namespace telemetry {

std::size_t varTypeSize(std::int32_t type)
{
    switch (type) {
    case 0: // char
    case 1: // bool
        return 1;
    case 2: // int
    case 3: // bit field
    case 4: // float
        return 4;
    case 5: // double
        return 8;
    default:
        return 0;
    }
}

int Header::newestBuffer() const
{
    // On equal ticks the lower index stays: 7, 9, 9 gives 1. A numBuf of 0 also gives 0.
    int newest = 0;
    for (int i = 1; i < numBuf && i < kMaxBuffers; ++i) {
        if (buffers[i].tickCount > buffers[newest].tickCount)
            newest = i;
    }
    return newest;
}

int Layout::indexOf(std::string_view name) const
{
    for (std::size_t i = 0; i < vars.size(); ++i) {
        if (name == vars[i].name)
            return static_cast<int>(i);
    }
    return -1;
}

const VarInfo* Layout::find(std::string_view name) const
{
    const int index = indexOf(name);
    return index < 0 ? nullptr : &vars[static_cast<std::size_t>(index)];
}

} // namespace telemetry
