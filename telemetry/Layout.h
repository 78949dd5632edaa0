#pragma once

// The simulator's telemetry memory layout: where every field of the header,
// the variable headers and a recording's disk sub-header sits, and the
// types that hold them once read. This is the one place that knows the
// offsets; the reader (LayoutReader.h) and the writer (LayoutWriter.h) both
// take them from here. All numbers are little-endian (ByteOrder.h).

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace telemetry {

struct ByteView
{
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
};

constexpr std::size_t kHeaderSize = 112;
constexpr std::size_t kVarHeaderSize = 144;
constexpr std::size_t kDiskHeaderSize = 32;
constexpr int kMaxBuffers = 4;
constexpr std::int32_t kStatusConnected = 1;
constexpr std::int32_t kLayoutVersion = 2;

// Field offsets inside the header.
constexpr std::size_t kVerOffset = 0;
constexpr std::size_t kStatusOffset = 4;
constexpr std::size_t kTickRateOffset = 8;
constexpr std::size_t kSessionInfoUpdateOffset = 12;
constexpr std::size_t kSessionInfoLenOffset = 16;
constexpr std::size_t kSessionInfoOffsetOffset = 20;
constexpr std::size_t kNumVarsOffset = 24;
constexpr std::size_t kVarHeaderOffsetOffset = 28;
constexpr std::size_t kNumBufOffset = 32;
constexpr std::size_t kBufLenOffset = 36;

// Where the tick count and the offset of sample buffer i sit.
constexpr std::size_t bufferTickOffset(int i)
{
    return 48 + 16 * static_cast<std::size_t>(i);
}
constexpr std::size_t bufferOffsetOffset(int i)
{
    return bufferTickOffset(i) + 4;
}

// Field offsets and sizes inside one variable header.
constexpr std::size_t kVarTypeOffset = 0;
constexpr std::size_t kVarOffsetOffset = 4;
constexpr std::size_t kVarCountOffset = 8;
constexpr std::size_t kVarCountAsTimeOffset = 12;
constexpr std::size_t kVarNameOffset = 16;
constexpr std::size_t kVarNameSize = 32;
constexpr std::size_t kVarDescOffset = 48;
constexpr std::size_t kVarDescSize = 64;
constexpr std::size_t kVarUnitOffset = 112;
constexpr std::size_t kVarUnitSize = 32;

// Field offsets of the disk sub-header, from the start of a recording.
constexpr std::size_t kDiskStartDateOffset = kHeaderSize + 0; // 64-bit seconds since 1970
constexpr std::size_t kDiskStartTimeOffset = kHeaderSize + 8; // double
constexpr std::size_t kDiskEndTimeOffset = kHeaderSize + 16;  // double
constexpr std::size_t kDiskLapCountOffset = kHeaderSize + 24;
constexpr std::size_t kDiskRecordCountOffset = kHeaderSize + 28;

enum class VarType : std::int32_t
{
    Char = 0,
    Bool = 1,
    Int = 2,
    BitField = 3,
    Float = 4,
    Double = 5,
};

// Bytes per entry of a type code; 0 for a code that is no known type.
std::size_t varTypeSize(std::int32_t type);
inline std::size_t varTypeSize(VarType type)
{
    return varTypeSize(static_cast<std::int32_t>(type));
}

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
    std::int32_t numVars = 0; // variable headers in the data, published or not
    std::int32_t varHeaderOffset = 0;
    std::int32_t numBuf = 0;
    std::int32_t bufLen = 0;
    SampleBuffer buffers[kMaxBuffers];

    bool connected() const { return (status & kStatusConnected) != 0; }
    // The buffer with the highest tick count among the first numBuf.
    int newestBuffer() const;
};

struct VarInfo
{
    VarType type = VarType::Int;
    std::int32_t offset = 0; // inside a sample buffer
    std::int32_t count = 0;
    bool countAsTime = false;
    char name[kVarNameSize + 1] = {};
    std::string desc;
    std::string unit;

    std::size_t entrySize() const { return varTypeSize(type); }
};

struct Layout
{
    Header header;
    // The published variables, in the order of their headers.
    std::vector<VarInfo> vars;

    // Index of the first variable called name, -1 when there is none.
    int indexOf(std::string_view name) const;
    // The first variable called name, or null.
    const VarInfo* find(std::string_view name) const;
};

// The disk sub-header of a recording (.ibt), right after the header.
struct DiskHeader
{
    std::int64_t sessionStartDate = 0; // seconds since 1970
    double sessionStartTime = 0.0;
    double sessionEndTime = 0.0;
    std::int32_t lapCount = 0;
    std::int32_t recordCount = 0;
};

} // namespace telemetry

// The reader grew up in simlink/, and code there and elsewhere names its
// types simlink::Layout, simlink::readLayout and so on.
namespace simlink {
using namespace telemetry;
}
