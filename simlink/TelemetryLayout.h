#pragma once

// The simulator's telemetry layout read from a plain byte span: the header,
// the variable headers and, for disk recordings, the disk sub-header.
// Every number comes from a file another program wrote, so each offset,
// count and length is checked against the span before it is used; a layout
// that does not fit is rejected as a whole.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace simlink {

struct ByteView
{
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
};

constexpr std::size_t kHeaderSize = 112;
constexpr std::size_t kVarHeaderSize = 144;
constexpr std::size_t kDiskHeaderSize = 32;
constexpr int kMaxBuffers = 4;
constexpr std::size_t kVarNameSize = 32;
constexpr std::size_t kVarDescSize = 64;
constexpr std::size_t kVarUnitSize = 32;
constexpr std::int32_t kStatusConnected = 1;

// Where the tick count of sample buffer i sits, from the start of the memory.
constexpr std::size_t bufferTickOffset(int i)
{
    return 48 + 16 * static_cast<std::size_t>(i);
}
constexpr std::size_t kStatusOffset = 4;
constexpr std::size_t kSessionInfoUpdateOffset = 12;

enum class VarType : std::int32_t
{
    Char = 0,
    Bool = 1,
    Int = 2,
    BitField = 3,
    Float = 4,
    Double = 5,
};

// Bytes per entry of a type; 0 for a value that is no known type.
std::size_t varTypeSize(std::int32_t type);

struct SampleBuffer
{
    std::int32_t tickCount = 0;
    std::int32_t offset = 0;
};

struct Header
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
    SampleBuffer buffers[kMaxBuffers];

    bool connected() const { return (status & kStatusConnected) != 0; }
};

struct VarInfo
{
    VarType type = VarType::Int;
    std::int32_t offset = 0; // inside a sample buffer
    std::int32_t count = 0;
    char name[kVarNameSize + 1] = {};
    std::string desc;
    std::string unit;
    bool countAsTime = false;

    std::size_t entrySize() const { return varTypeSize(static_cast<std::int32_t>(type)); }
};

struct Layout
{
    Header header;
    std::vector<VarInfo> vars;

    // Index of the first variable called name, -1 when there is none.
    int indexOf(std::string_view name) const;
};

// The header, when it fits the span: version 1 or above, numBuf 1 to 4, a
// positive bufLen, and the session-info text, the variable headers and the
// first numBuf sample buffers all inside the span.
std::optional<Header> readHeader(ByteView memory);

// The header and all variable headers; every variable must have a known type
// and lie inside one sample buffer.
std::optional<Layout> readLayout(ByteView memory);

// The session-info text: up to its first zero byte, at most sessionInfoLen
// bytes. The header must have come from readHeader on the same span.
std::string_view sessionInfoText(ByteView memory, const Header& header);

// A little-endian 32-bit number at offset; the caller checks the bounds.
std::int32_t loadInt32(const std::uint8_t* at);

// The disk sub-header of a recording (.ibt), right after the header.
struct DiskHeader
{
    std::int64_t sessionStartDate = 0; // seconds since 1970
    double sessionStartTime = 0.0;
    double sessionEndTime = 0.0;
    std::int32_t lapCount = 0;
    std::int32_t recordCount = 0;
};

// A disk recording: the same layout, records one after another from the
// first sample buffer's offset, bufLen bytes each.
struct DiskRecording
{
    Layout layout;
    DiskHeader disk;
    // Records that lie wholly inside the span (fewer than recordCount when
    // the file was cut short).
    std::int64_t availableRecords = 0;

    // The bytes of record i, or an empty view for one outside the span.
    ByteView record(ByteView file, std::int64_t i) const;
};

std::optional<DiskRecording> readDiskRecording(ByteView file);

} // namespace simlink
