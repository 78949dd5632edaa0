#pragma once

#include <cstddef>
#include <memory>

// Bytes taken from the front and added at the back, in one block that is
// reused: the space freed at the front is reclaimed before the block grows,
// so a queue that is emptied as fast as it fills stays at its size.
class ByteQueue
{
public:
    const char* data() const { return block.get() + begin; }
    std::size_t size() const { return end - begin; }
    bool empty() const { return begin == end; }

    void append(const char* bytes, std::size_t count);
    // Room for count more bytes at the back, to be written and then
    // committed (at most count of them).
    char* space(std::size_t count);
    void commit(std::size_t count) { end += count; }
    void consume(std::size_t count);

private:
    std::unique_ptr<char[]> block;
    std::size_t capacity = 0;
    std::size_t begin = 0;
    std::size_t end = 0;
};
