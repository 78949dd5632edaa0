#pragma once

#include "tools/vantor-sim/TelemetryLayout.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace vsim {

// The header fields of a memory block or a disk recording, as read.
struct LayoutHeader
{
    std::int32_t ver = 0;
    std::int32_t status = 0;
    std::int32_t tickRate = 0;
    std::int32_t sessionInfoUpdate = 0;
    std::int32_t sessionInfoLen = 0;
    std::int32_t sessionInfoOffset = 0;
    std::int32_t numVars = 0;
    std::int32_t varHeaderOffset = 0;
    std::int32_t numBuf = 0;
    std::int32_t bufLen = 0;
    std::int32_t tickCount[4] = {};
    std::int32_t bufOffset[4] = {};
};

// Reads the header of a block of `size` bytes and checks everything that
// buffers do not depend on: version, tick rate, session text and variable
// headers inside the block, a positive record length. False with a
// readable reason otherwise.
bool parseHeader(const std::uint8_t* data, std::size_t size, LayoutHeader& header,
                 std::string& error);

// Reads the variable headers; each variable must lie inside a record.
// Call only after parseHeader succeeded on the same block.
bool parseVariables(const std::uint8_t* data, const LayoutHeader& header, TelemetryLayout& layout,
                    std::string& error);

// The session text: the bytes at sessionInfoOffset up to the first zero
// byte within sessionInfoLen. Call only after parseHeader succeeded.
std::string sessionText(const std::uint8_t* data, const LayoutHeader& header);

// True when [offset, offset + length) lies inside a block of `size` bytes.
bool rangeFits(std::int64_t offset, std::int64_t length, std::size_t size);

} // namespace vsim
