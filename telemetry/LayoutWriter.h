#pragma once

// Writes the simulator's layout: builds a variable list, plans and formats a
// memory block (the live mapping or a memory image), stores typed values
// into sample buffers, and builds a disk recording. What a reader finds in
// the result is exactly what LayoutReader.h reads.

#include "telemetry/Layout.h"

#include <cstdint>
#include <string_view>
#include <vector>

namespace telemetry {

// Builds the variables of a layout one by one, each after the last.
class LayoutBuilder
{
public:
    enum class Packing
    {
        Aligned, // each entry on a multiple of its size, whole 16-byte buffers
        Packed,  // one after another with no gaps, as the simulator packs them
    };

    explicit LayoutBuilder(int tickRate, Packing packing = Packing::Aligned);

    // Adds a variable; returns its offset inside a sample buffer.
    int add(std::string_view name, VarType type, std::string_view unit = {},
            std::string_view desc = {}, int count = 1, bool countAsTime = false);

    // The variables, with header.tickRate and header.bufLen set.
    Layout finish() const;

private:
    Layout layout;
    Packing packing;
    int end = 0;
};

// Fills in where a memory block puts each part, the simulator's order: the
// session text right after the header (sessionCapacity bytes, rounded up to
// 16), then the variable headers, then numBuf buffers on 64-byte
// boundaries. Ticks are 0 and the status is clear.
Header planMemory(const Layout& layout, std::size_t sessionCapacity, int numBuf = 3);

// Bytes a block laid out by that header needs.
std::size_t memorySize(const Header& header);

// Writes the header's fields at the start of a block.
void writeHeader(std::uint8_t* block, const Header& header);
// Writes the variable headers at header.varHeaderOffset.
void writeVarHeaders(std::uint8_t* block, const Header& header, const std::vector<VarInfo>& vars);
// Zeroes memorySize(layout.header) bytes, then writes the header and the
// variable headers.
void formatMemory(std::uint8_t* block, const Layout& layout);
// Replaces the session text (zero-filled behind it, cut to sessionInfoLen - 1
// bytes); the update counter is the caller's.
void writeSessionText(std::uint8_t* block, const Header& header, std::string_view text);

// Stores entry `entry` of a variable into a sample buffer of sampleSize
// bytes: bools as 1 for nonzero, integers and bit fields truncated toward
// zero (clamped to their range), floats rounded. Nothing is written for an
// entry beyond the variable's count or outside the buffer.
void storeValue(std::uint8_t* sample, std::size_t sampleSize, const VarInfo& var, int entry,
                double value);
// Stores the four bytes of an int or bit field entry as they are.
void storeBits(std::uint8_t* sample, std::size_t sampleSize, const VarInfo& var, int entry,
               std::uint32_t bits);

// A whole disk recording: the header (one buffer, at the first record), the
// disk sub-header, the variable headers, the session text (without a zero
// byte, as the simulator writes it), then the records, bufLen bytes each.
// The other header fields (status, tick rate, the first buffer's tick count)
// are the layout's; disk.recordCount is the number of whole records given.
std::vector<std::uint8_t> buildDiskRecording(const Layout& layout, DiskHeader disk,
                                             std::string_view sessionText,
                                             const std::vector<std::uint8_t>& records);

} // namespace telemetry
