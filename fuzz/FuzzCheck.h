#pragma once

// Shared by every fuzz target and by the corpus replay in the test suite.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

// A broken property is a finding like a crash: say which one and abort, so
// that libFuzzer keeps the input and the replay test fails on it.
#define FUZZ_CHECK(condition)                                                                      \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            std::fprintf(stderr, "%s:%d: property broken: %s\n", __FILE__, __LINE__, #condition);  \
            std::abort();                                                                          \
        }                                                                                          \
    } while (false)

// The libFuzzer entry points. Every target defines both, so that the replay
// main can call them without weak symbols.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv);
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace fuzz {

// Little-endian reads from the front of an input; missing bytes read as 0.
class InputCursor
{
public:
    InputCursor(const std::uint8_t* data, std::size_t size) : data(data), size(size) {}

    std::uint32_t take(int bytes)
    {
        std::uint32_t value = 0;
        for (int i = 0; i < bytes; ++i) {
            const std::uint32_t byte = pos < size ? data[pos] : 0;
            if (pos < size)
                ++pos;
            value |= byte << (8 * i);
        }
        return value;
    }
    std::uint8_t byte() { return static_cast<std::uint8_t>(take(1)); }

    // Up to count bytes from here on.
    const std::uint8_t* takeBytes(std::size_t count, std::size_t& taken)
    {
        taken = count < size - pos ? count : size - pos;
        const std::uint8_t* at = data + pos;
        pos += taken;
        return at;
    }

    const std::uint8_t* rest() const { return data + pos; }
    std::size_t restSize() const { return size - pos; }
    bool atEnd() const { return pos >= size; }

private:
    const std::uint8_t* data;
    std::size_t size;
    std::size_t pos = 0;
};

} // namespace fuzz
