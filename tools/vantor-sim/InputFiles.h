#pragma once

// The two kinds of file vantor-sim can publish, loaded and checked with the
// layout reader, plus what publishing them needs beyond a readable layout:
// a tick rate to pace by, variables, and (for a recording) every record
// announced.

#include "telemetry/LayoutReader.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vsim {

// A disk telemetry recording (.ibt).
struct IbtRecording
{
    std::vector<std::uint8_t> bytes;
    telemetry::DiskRecording recording;
    std::string sessionInfo;

    const telemetry::Layout& layout() const { return recording.layout; }
    int recordCount() const { return recording.disk.recordCount; }
    // The bytes of record i (0 to recordCount - 1).
    const std::uint8_t* record(int i) const
    {
        return recording.record({bytes.data(), bytes.size()}, i).data;
    }
};

// False with a reason when the bytes do not hold a complete recording.
bool parseIbtRecording(std::vector<std::uint8_t> bytes, IbtRecording& recording,
                       std::string& error);
// Reads and parses a recording file; the reason names the file.
bool loadIbtRecording(const std::string& path, IbtRecording& recording, std::string& error);

// A raw copy of the simulator's memory block, published as it is.
struct MemoryImage
{
    std::vector<std::uint8_t> bytes;
    telemetry::Layout layout;
    std::string sessionInfo;
    int latestBuffer = 0; // the buffer with the highest tick count

    const std::uint8_t* buffer(int i) const
    {
        return bytes.data() + layout.header.buffers[i].offset;
    }
};

// False with a reason when the bytes do not hold a usable block.
bool parseMemoryImage(std::vector<std::uint8_t> bytes, MemoryImage& image, std::string& error);
// Reads and parses an image file; the reason names the file.
bool loadMemoryImage(const std::string& path, MemoryImage& image, std::string& error);

} // namespace vsim
