#pragma once

#include "tools/vantor-sim/InputFiles.h"
#include "tools/vantor-sim/SharedRegion.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace vsim {

// Writes the simulator's memory block into a region: the header, the
// variable headers, the session text and the rotating sample buffers.
// Clears the status bit when destroyed, so readers see the simulator go.
class Publisher
{
public:
    explicit Publisher(SharedRegion& region) : region(region) {}
    ~Publisher();

    Publisher(const Publisher&) = delete;
    Publisher& operator=(const Publisher&) = delete;

    // Bytes a block for this layout needs, with room for a session text of
    // sessionCapacity bytes (its zero byte included).
    static std::size_t requiredSize(const telemetry::Layout& layout, std::size_t sessionCapacity);

    // Writes a fresh block with three buffers; status clear, no sample yet.
    bool layOut(const telemetry::Layout& layout, std::size_t sessionCapacity, std::string& error);

    // Copies a memory image as it is; status clear until setConnected.
    bool adopt(const MemoryImage& image, std::string& error);

    // Replaces the session text and raises its update counter, unless the
    // text is the one published already. False when it does not fit.
    bool setSessionInfo(const std::string& text, std::string& error);

    // Writes a record of bufLen bytes into the oldest buffer, then raises
    // that buffer's tick count above all others and signals the readers.
    void publish(const std::uint8_t* record);

    void setConnected(bool connected);

    // The tick count of the newest sample.
    std::int32_t tickCount() const;
    std::int32_t sessionInfoUpdate() const;

private:
    std::int32_t field(std::size_t offset) const;
    void setField(std::size_t offset, std::int32_t value);

    SharedRegion& region;
    bool ready = false;
    // Where the block's parts are; fixed once laid out.
    telemetry::Header plan;
    std::string publishedText;
    bool textPublished = false;
};

} // namespace vsim
