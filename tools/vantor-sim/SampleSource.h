#pragma once

#include "telemetry/Layout.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vsim {

struct MemoryImage;

// Where the published samples and the session text come from.
class SampleSource
{
public:
    virtual ~SampleSource() = default;

    // The variables and record length; fixed for the source's lifetime.
    virtual const telemetry::Layout& layout() const = 0;

    // Fills record (layout().header.bufLen bytes) with the next sample, one tick of
    // 1 / tickRate seconds after the previous one.
    virtual void nextSample(std::vector<std::uint8_t>& record) = 0;

    // The session text as of the last sample.
    virtual const std::string& sessionInfo() const = 0;

    // Changes whenever the session text changes.
    virtual int sessionInfoRevision() const { return 0; }

    // Room the session text needs in the block, its zero byte included.
    virtual std::size_t sessionCapacity() const = 0;

    // For a raw memory image: the image to publish as it is; else null.
    virtual const MemoryImage* image() const { return nullptr; }

    // One line saying what is published, for the start-up message.
    virtual std::string description() const = 0;
};

} // namespace vsim
