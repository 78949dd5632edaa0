#pragma once

#include "simlink/TelemetryLayout.h"

#include <array>

struct SimSnapshot;

// The 24 telemetry values of the snapshot as one layout holds them: the
// variables are looked up by name once, when made for a layout, and each
// sample of that layout is read with the telemetry library's typed reads.
// A variable the layout lacks reads, and is stored, as 0 (false).
class TelemetrySample
{
public:
    explicit TelemetrySample(const simlink::Layout& layout);

    // sample must be one of the layout given at construction.
    void read(simlink::ByteView sample, SimSnapshot& snapshot) const;

    static constexpr int ValueCount = 24;

private:
    const simlink::Layout& layout;
    std::array<int, ValueCount> index{};
};

// The low byte of a value, as a signed number: 255 gives -1, 257 gives 1.
signed char lowByte(int value);
