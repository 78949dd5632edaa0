/*
 * Keeps unread bytes between two offsets in one block, sliding them forward or moving to a larger
 * block when the tail runs short, so pointers from data() don't outlast space() or append().
 */
#include "server/ByteQueue.h"

#include <algorithm>
#include <cstring>

void ByteQueue::append(const char* bytes, std::size_t count)
{
    if (count == 0)
        return; // an empty queue may have no block to copy into
    std::memcpy(space(count), bytes, count);
    commit(count);
}

char* ByteQueue::space(std::size_t count)
{
    if (capacity - end >= count)
        return block.get() + end;
    const std::size_t held = size();
    // With capacity 16 and 6 bytes held at offset 10, a request for 8 moves those 6; more than 8
    // held would grow instead.
    if (capacity - held >= count && held <= capacity / 2) {
        // Enough room once the front is reclaimed.
        std::memmove(block.get(), block.get() + begin, held);
    } else {
        const std::size_t grown = std::max(capacity * 2, held + count);
        std::unique_ptr<char[]> larger(new char[grown]);
        if (held > 0)
            std::memcpy(larger.get(), block.get() + begin, held);
        block = std::move(larger);
        capacity = grown;
    }
    begin = 0;
    end = held;
    return block.get() + end;
}

void ByteQueue::consume(std::size_t count)
{
    begin += std::min(count, size());
    // Emptying rewinds both offsets, so the whole block is free again without a copy.
    if (begin == end)
        begin = end = 0;
}
