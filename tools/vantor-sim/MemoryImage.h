#pragma once

#include "tools/vantor-sim/LayoutParser.h"
#include "tools/vantor-sim/TelemetryLayout.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vsim {

// A raw copy of the simulator's memory block, checked so that it can be
// published as it is.
struct MemoryImage
{
    std::vector<std::uint8_t> bytes;
    LayoutHeader header;
    TelemetryLayout layout;
    std::string sessionInfo;
    int latestBuffer = 0; // the buffer with the highest tick count
};

// False with a reason when the bytes do not hold a usable block (header,
// variables, session text or any of the numBuf buffers outside it, numBuf
// not 1 to 4).
bool parseMemoryImage(std::vector<std::uint8_t> bytes, MemoryImage& image, std::string& error);

// Reads and parses an image file; the reason names the file.
bool loadMemoryImage(const std::string& path, MemoryImage& image, std::string& error);

} // namespace vsim
