/*
 * Decodes the simulator's memory block, or a recording file that starts with the same layout, into
 * structs whose offsets have been checked against the span's size. The readers build on each
 * other: readDiskRecording calls readLayout, which calls readHeader, and a failed check at any
 * level gives nullopt for the whole result. sessionInfoText and DiskRecording::record do no bounds
 * checks against the span, so they must get the same bytes that the header or layout was read
 * from. Numbers are assembled byte by byte, lowest byte first, so neither alignment nor the host's
 * byte order matters.
 */
#include "simlink/TelemetryLayout.h"

#include <algorithm>
#include <cstring>

namespace simlink {
namespace {

// True when [offset, offset + length) lies inside a span of size bytes.
// 64-bit arithmetic: the numbers are 32-bit, so their sums cannot overflow.
bool fits(std::int64_t offset, std::int64_t length, std::size_t size)
{
    // The signs are tested first because a negative sum would turn into a huge unsigned number. An
    // empty range at the very end passes: offset 100, length 0, size 100.
    return offset >= 0 && length >= 0 &&
           static_cast<std::uint64_t>(offset + length) <= static_cast<std::uint64_t>(size);
}

double loadDouble(const std::uint8_t* at)
{
    std::uint64_t bits = 0;
    for (int i = 7; i >= 0; --i)
        bits = (bits << 8) | at[i];
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// A zero-padded text field that need not end in a zero byte.
std::string_view paddedText(const std::uint8_t* at, std::size_t size)
{
    const char* text = reinterpret_cast<const char*>(at);
    return {text, static_cast<std::size_t>(std::find(text, text + size, '\0') - text)};
}

std::int64_t loadInt64(const std::uint8_t* at)
{
    std::uint64_t bits = 0;
    for (int i = 7; i >= 0; --i)
        bits = (bits << 8) | at[i];
    return static_cast<std::int64_t>(bits);
}

} // namespace

// Zero marks an unknown type, which makes readLayout reject the layout.
std::size_t varTypeSize(std::int32_t type)
{
    switch (type) {
    case 0: // char
    case 1: // bool
        return 1;
    case 2: // int
    case 3: // bit field
    case 4: // float
        return 4;
    case 5: // double
        return 8;
    default:
        return 0;
    }
}

std::int32_t loadInt32(const std::uint8_t* at)
{
    // Each byte is widened to unsigned before its shift, so a high top byte cannot overflow a
    // signed int. Bytes 2C 01 00 00 give 44 + 256 = 300.
    const std::uint32_t bits = std::uint32_t(at[0]) | std::uint32_t(at[1]) << 8 |
                               std::uint32_t(at[2]) << 16 | std::uint32_t(at[3]) << 24;
    return static_cast<std::int32_t>(bits);
}

// Linear search; with duplicate names the first one wins, as it does in SimulatorLink's name
// index.
int Layout::indexOf(std::string_view name) const
{
    for (std::size_t i = 0; i < vars.size(); ++i) {
        if (name == vars[i].name)
            return static_cast<int>(i);
    }
    return -1;
}

std::optional<Header> readHeader(ByteView memory)
{
    if (memory.data == nullptr || memory.size < kHeaderSize)
        return std::nullopt;
    const std::uint8_t* p = memory.data;
    Header h;
    h.ver = loadInt32(p + 0);
    h.status = loadInt32(p + 4);
    h.tickRate = loadInt32(p + 8);
    h.sessionInfoUpdate = loadInt32(p + 12);
    h.sessionInfoLen = loadInt32(p + 16);
    h.sessionInfoOffset = loadInt32(p + 20);
    h.numVars = loadInt32(p + 24);
    h.varHeaderOffset = loadInt32(p + 28);
    h.numBuf = loadInt32(p + 32);
    h.bufLen = loadInt32(p + 36);
    // Every slot is loaded, but only the first numBuf are checked below; the offsets in the rest
    // must not be used.
    for (int i = 0; i < kMaxBuffers; ++i) {
        h.buffers[i].tickCount = loadInt32(p + bufferTickOffset(i));
        h.buffers[i].offset = loadInt32(p + bufferTickOffset(i) + 4);
    }

    // At least one buffer and a non-zero bufLen are guaranteed from here on: readDiskRecording
    // uses buffers[0] and divides by bufLen.
    if (h.ver < 1 || h.numBuf < 1 || h.numBuf > kMaxBuffers || h.bufLen < 1)
        return std::nullopt;
    if (!fits(h.sessionInfoOffset, h.sessionInfoLen, memory.size))
        return std::nullopt;
    if (h.numVars < 0 || !fits(h.varHeaderOffset,
                               std::int64_t(h.numVars) * std::int64_t(kVarHeaderSize), memory.size))
        return std::nullopt;
    // Each buffer in use must hold a whole sample, since takeNewSample copies bufLen bytes from it
    // without another check.
    for (int i = 0; i < h.numBuf; ++i) {
        if (!fits(h.buffers[i].offset, h.bufLen, memory.size))
            return std::nullopt;
    }
    return h;
}

std::optional<Layout> readLayout(ByteView memory)
{
    std::optional<Header> header = readHeader(memory);
    if (!header)
        return std::nullopt;

    Layout layout;
    layout.header = *header;
    layout.vars.resize(static_cast<std::size_t>(header->numVars));
    for (std::size_t i = 0; i < layout.vars.size(); ++i) {
        const std::uint8_t* p = memory.data + header->varHeaderOffset + i * kVarHeaderSize;
        const std::int32_t type = loadInt32(p + 0);
        const std::int32_t offset = loadInt32(p + 4);
        const std::int32_t count = loadInt32(p + 8);
        const std::size_t entrySize = varTypeSize(type);
        // Offsets count from the start of a sample, so the limit is bufLen, not the memory size.
        // Three doubles at offset 8 need a bufLen of at least 32.
        if (entrySize == 0 || count < 0 ||
            !fits(offset, std::int64_t(count) * std::int64_t(entrySize),
                  static_cast<std::size_t>(header->bufLen)))
            return std::nullopt;

        VarInfo& var = layout.vars[i];
        var.type = static_cast<VarType>(type);
        var.offset = offset;
        var.count = count;
        var.countAsTime = p[12] != 0;
        const std::string_view name = paddedText(p + 16, kVarNameSize);
        // A name may fill its whole field, so var.name needs room for kVarNameSize characters plus
        // the zero.
        std::memcpy(var.name, name.data(), name.size());
        var.name[name.size()] = '\0';
        var.desc = paddedText(p + 48, kVarDescSize);
        var.unit = paddedText(p + 112, kVarUnitSize);
    }
    return layout;
}

std::string_view sessionInfoText(ByteView memory, const Header& header)
{
    const char* text = reinterpret_cast<const char*>(memory.data + header.sessionInfoOffset);
    const auto length = static_cast<std::size_t>(header.sessionInfoLen);
    // Without a zero byte the text runs to the full stated length. The result points into memory
    // and is not a copy.
    const void* zero = std::memchr(text, '\0', length);
    return {text, zero ? static_cast<std::size_t>(static_cast<const char*>(zero) - text) : length};
}

ByteView DiskRecording::record(ByteView file, std::int64_t i) const
{
    if (i < 0 || i >= availableRecords)
        return {};
    // 64-bit, so that the product with i is too. With the first record at 1000 and bufLen 500,
    // record 2 starts at 2000.
    const std::int64_t bufLen = layout.header.bufLen;
    return {file.data + layout.header.buffers[0].offset + i * bufLen,
            static_cast<std::size_t>(bufLen)};
}

std::optional<DiskRecording> readDiskRecording(ByteView file)
{
    if (file.data == nullptr || file.size < kHeaderSize + kDiskHeaderSize)
        return std::nullopt;
    std::optional<Layout> layout = readLayout(file);
    if (!layout)
        return std::nullopt;

    DiskRecording recording;
    const std::uint8_t* p = file.data + kHeaderSize;
    recording.disk.sessionStartDate = loadInt64(p + 0);
    recording.disk.sessionStartTime = loadDouble(p + 8);
    recording.disk.sessionEndTime = loadDouble(p + 16);
    recording.disk.lapCount = loadInt32(p + 24);
    recording.disk.recordCount = loadInt32(p + 28);
    if (recording.disk.recordCount < 0)
        return std::nullopt;

    // readLayout has checked that the first record lies inside the file.
    const std::int64_t first = layout->header.buffers[0].offset;
    const std::int64_t bufLen = layout->header.bufLen;
    // Division drops a partly written last record: 10250 bytes with the first record at 1000 and
    // bufLen 500 hold 18. If the disk header states 20, availableRecords is 18 while recordCount
    // stays 20.
    const std::int64_t fitting = (static_cast<std::int64_t>(file.size) - first) / bufLen;
    recording.availableRecords = std::min<std::int64_t>(recording.disk.recordCount, fitting);
    recording.layout = std::move(*layout);
    return recording;
}

} // namespace simlink
