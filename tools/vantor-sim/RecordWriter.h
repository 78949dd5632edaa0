#pragma once

#include "telemetry/LayoutWriter.h"

#include <cstdint>
#include <vector>

namespace vsim {

// Writes a source's values into one sample record by variable name; the
// record starts zeroed, and a name the layout lacks is skipped.
class RecordWriter
{
public:
    RecordWriter(const telemetry::Layout& layout, std::vector<std::uint8_t>& record)
        : layout(layout), record(record)
    {
        record.assign(std::size_t(layout.header.bufLen), 0);
    }

    void put(const char* name, double value, int entry = 0)
    {
        if (const telemetry::VarInfo* v = layout.find(name))
            telemetry::storeValue(record.data(), record.size(), *v, entry, value);
    }

    void putBits(const char* name, std::uint32_t bits)
    {
        if (const telemetry::VarInfo* v = layout.find(name))
            telemetry::storeBits(record.data(), record.size(), *v, 0, bits);
    }

private:
    const telemetry::Layout& layout;
    std::vector<std::uint8_t>& record;
};

} // namespace vsim
