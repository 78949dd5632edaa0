/*
 * Turns raw bytes into a Header, then a Layout, then a DiskRecording, each stage calling the one
 * before and passing on its refusal with the reason already written. The span's bounds are proved
 * in readHeader, and readLayout, sessionInfoText and DiskRecording::record do their pointer
 * arithmetic on the strength of that, so they must be given the same span. Numbers and variables
 * are copied out, while session text and records are views into the caller's memory and last no
 * longer than it does.
 */
#include "telemetry/LayoutReader.h"

#include "telemetry/ByteOrder.h"

#include <algorithm>
#include <cstring>

namespace telemetry {
namespace {

// True when [offset, offset + length) lies inside a span of size bytes.
// 64-bit arithmetic: the numbers are 32-bit, so their sums cannot overflow.
bool fits(std::int64_t offset, std::int64_t length, std::size_t size)
{
    // The sign tests come first, so the cast sees no negative sum. The end may touch the span's:
    // offset 100 with length 12 fits 112 bytes, length 13 does not, and an empty range at 112
    // still fits.
    return offset >= 0 && length >= 0 &&
           static_cast<std::uint64_t>(offset + length) <= static_cast<std::uint64_t>(size);
}

template<typename T>
std::optional<T> reject(std::string* why, const std::string& reason)
{
    if (why != nullptr)
        *why = reason;
    return std::nullopt;
}

std::string str(std::int64_t n)
{
    return std::to_string(n);
}

// A zero-padded text field that need not end in a zero byte.
std::string_view fixedText(const std::uint8_t* at, std::size_t size)
{
    const char* text = reinterpret_cast<const char*>(at);
    // std::find returns the end when there is no zero, so a full field yields all its bytes.
    return {text, static_cast<std::size_t>(std::find(text, text + size, '\0') - text)};
}

} // namespace

std::optional<Header> readHeader(ByteView memory, std::string* why)
{
    if (memory.data == nullptr || memory.size < kHeaderSize)
        return reject<Header>(why, "too short for a telemetry header (" + str(memory.size) +
                                       " bytes)");
    const std::uint8_t* p = memory.data;
    Header h;
    h.ver = loadInt32(p + kVerOffset);
    h.status = loadInt32(p + kStatusOffset);
    h.tickRate = loadInt32(p + kTickRateOffset);
    h.sessionInfoUpdate = loadInt32(p + kSessionInfoUpdateOffset);
    h.sessionInfoLen = loadInt32(p + kSessionInfoLenOffset);
    h.sessionInfoOffset = loadInt32(p + kSessionInfoOffsetOffset);
    h.numVars = loadInt32(p + kNumVarsOffset);
    h.varHeaderOffset = loadInt32(p + kVarHeaderOffsetOffset);
    h.numBuf = loadInt32(p + kNumBufOffset);
    h.bufLen = loadInt32(p + kBufLenOffset);
    // All the slots are copied, but only the first numBuf are checked below; offsets in the rest
    // are unproved.
    for (int i = 0; i < kMaxBuffers; ++i) {
        h.buffers[i].tickCount = loadInt32(p + bufferTickOffset(i));
        h.buffers[i].offset = loadInt32(p + bufferOffsetOffset(i));
    }

    // A block still full of zeros is refused here, as version 0. The status is not tested, so a
    // header without the connected bit is accepted.
    if (h.ver < 1)
        return reject<Header>(why, "unknown layout version " + str(h.ver));
    if (h.numBuf < 1 || h.numBuf > kMaxBuffers)
        return reject<Header>(why, "invalid buffer count " + str(h.numBuf));
    if (h.bufLen < 1)
        return reject<Header>(why, "invalid record length " + str(h.bufLen));
    if (!fits(h.sessionInfoOffset, h.sessionInfoLen, memory.size))
        return reject<Header>(why, "the session text (" + str(h.sessionInfoLen) + " bytes at " +
                                       str(h.sessionInfoOffset) + ") lies outside the data");
    if (h.numVars < 0 || !fits(h.varHeaderOffset,
                               std::int64_t(h.numVars) * std::int64_t(kVarHeaderSize), memory.size))
        return reject<Header>(why, "the variable headers (" + str(h.numVars) + " at " +
                                       str(h.varHeaderOffset) + ") lie outside the data");
    for (int i = 0; i < h.numBuf; ++i) {
        if (!fits(h.buffers[i].offset, h.bufLen, memory.size))
            return reject<Header>(why, "sample buffer " + str(i) + " lies outside the data");
    }
    return h;
}

std::optional<Layout> readLayout(ByteView memory, std::string* why)
{
    std::optional<Header> header = readHeader(memory, why);
    if (!header)
        return std::nullopt;

    Layout layout;
    layout.header = *header;
    // readHeader has shown that the count is not negative and that its headers lie in the span,
    // which bounds this reservation.
    layout.vars.reserve(static_cast<std::size_t>(header->numVars));
    for (std::int32_t i = 0; i < header->numVars; ++i) {
        const std::uint8_t* p =
            memory.data + header->varHeaderOffset + std::size_t(i) * kVarHeaderSize;
        const std::int32_t type = loadInt32(p + kVarTypeOffset);
        // Skipped headers leave vars shorter than header.numVars, and a position in vars can then
        // differ from the header's number, so loops over vars need vars.size().
        const std::size_t entrySize = varTypeSize(type);
        if (entrySize == 0)
            continue; // a newer simulator's type: unpublished, not the layout's end

        VarInfo var;
        var.type = static_cast<VarType>(type);
        var.offset = loadInt32(p + kVarOffsetOffset);
        var.count = loadInt32(p + kVarCountOffset);
        var.countAsTime = p[kVarCountAsTimeOffset] != 0;
        const std::string_view name = fixedText(p + kVarNameOffset, kVarNameSize);
        // At most 32 bytes go into a zero-filled array of 33, so the name ends in a zero byte even
        // when the field has none.
        std::memcpy(var.name, name.data(), name.size());
        var.desc = fixedText(p + kVarDescOffset, kVarDescSize);
        var.unit = fixedText(p + kVarUnitOffset, kVarUnitSize);
        // With a 16-byte record, two floats at offset 8 end at 8 + 2 * 4 = 16 and fit; three would
        // end at 20 and reject the whole layout. A count of 0 passes.
        if (var.count < 0 ||
            !fits(var.offset, std::int64_t(var.count) * std::int64_t(entrySize),
                  static_cast<std::size_t>(header->bufLen)))
            return reject<Layout>(why, "variable " + str(i) + " (" + std::string(name) +
                                           ") lies outside the " + str(header->bufLen) +
                                           "-byte record");
        layout.vars.push_back(std::move(var));
    }
    return layout;
}

std::string_view sessionInfoText(ByteView memory, const Header& header)
{
    const char* text = reinterpret_cast<const char*>(memory.data + header.sessionInfoOffset);
    const auto length = static_cast<std::size_t>(header.sessionInfoLen);
    const void* zero = std::memchr(text, '\0', length);
    return {text, zero ? static_cast<std::size_t>(static_cast<const char*>(zero) - text) : length};
}

ByteView DiskRecording::record(ByteView file, std::int64_t i) const
{
    // The index is tested against availableRecords alone, so file must be the span this recording
    // was read from.
    if (i < 0 || i >= availableRecords)
        return {};
    const std::int64_t bufLen = layout.header.bufLen;
    return {file.data + layout.header.buffers[0].offset + i * bufLen,
            static_cast<std::size_t>(bufLen)};
}

std::optional<DiskRecording> readDiskRecording(ByteView file, std::string* why)
{
    // The disk fields end at 112 + 32 = 144, past the 112 bytes readHeader asks for, so they need
    // a test of their own.
    if (file.data == nullptr || file.size < kHeaderSize + kDiskHeaderSize)
        return reject<DiskRecording>(why, "too short for a telemetry recording (" +
                                              str(file.size) + " bytes)");
    std::optional<Layout> layout = readLayout(file, why);
    if (!layout)
        return std::nullopt;

    DiskRecording recording;
    const std::uint8_t* p = file.data;
    recording.disk.sessionStartDate = loadInt64(p + kDiskStartDateOffset);
    recording.disk.sessionStartTime = loadDouble(p + kDiskStartTimeOffset);
    recording.disk.sessionEndTime = loadDouble(p + kDiskEndTimeOffset);
    recording.disk.lapCount = loadInt32(p + kDiskLapCountOffset);
    recording.disk.recordCount = loadInt32(p + kDiskRecordCountOffset);
    if (recording.disk.recordCount < 0)
        return reject<DiskRecording>(why, "negative record count " +
                                              str(recording.disk.recordCount));

    // readLayout has checked that the first record lies inside the file.
    const std::int64_t first = layout->header.buffers[0].offset;
    const std::int64_t bufLen = layout->header.bufLen;
    // The division drops a partial last record: with the first at 532, 16-byte records and a file
    // of 570 bytes, (570 - 532) / 16 = 2. A stated count of 5 then gives 2 available records,
    // while disk.recordCount keeps the 5.
    const std::int64_t fitting = (static_cast<std::int64_t>(file.size) - first) / bufLen;
    recording.availableRecords = std::min<std::int64_t>(recording.disk.recordCount, fitting);
    recording.layout = std::move(*layout);
    return recording;
}

} // namespace telemetry
