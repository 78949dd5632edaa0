/*
 * Produces the layout in two ways. For a memory block, LayoutBuilder collects variables, finish
 * returns a Layout, and planMemory computes the offsets; its header must go into layout.header
 * before formatMemory runs, and the session text and values are stored after that. For a
 * recording, buildDiskRecording plans its own offsets and returns the finished bytes. Functions
 * that take a bare block pointer rely on the header for bounds, so the caller provides at least
 * memorySize bytes, whereas storeValue and storeBits check against sampleSize.
 */
#include "telemetry/LayoutWriter.h"

#include "telemetry/ByteOrder.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace telemetry {
namespace {

std::size_t alignUp(std::size_t value, std::size_t to)
{
    // Integer division does the rounding: 100 to a multiple of 16 is 115 / 16 * 16 = 112, and a
    // value already on a multiple stays.
    return (value + to - 1) / to * to;
}

void putText(std::uint8_t* at, std::string_view text, std::size_t size)
{
    // Clearing first leaves no old bytes behind a shorter text. A text of size bytes or more fills
    // the field with no zero byte, which the reader's fixedText allows for.
    std::memset(at, 0, size);
    std::memcpy(at, text.data(), std::min(text.size(), size));
}

// A double as an integer of the given range: truncated toward zero, NaN as
// 0, beyond the range its nearest end (converting those is undefined).
std::int64_t clampToInteger(double value, double lowest, double highest)
{
    // This test has to precede the clamp, whose comparisons are all false for NaN and would let it
    // through to the cast.
    if (std::isnan(value))
        return 0;
    return static_cast<std::int64_t>(std::clamp(value, lowest, highest));
}

// Where entry `entry` of var starts in a buffer, or null when it does not fit.
std::uint8_t* entryAt(std::uint8_t* sample, std::size_t sampleSize, const VarInfo& var, int entry)
{
    const std::size_t size = var.entrySize();
    if (sample == nullptr || size == 0 || entry < 0 || entry >= var.count || var.offset < 0)
        return nullptr;
    const std::size_t at = static_cast<std::size_t>(var.offset) + size * std::size_t(entry);
    // The whole entry must fit, not just its start: entry 1 of a double at offset 8 occupies bytes
    // 16 to 23, so the buffer needs 24.
    return at + size <= sampleSize ? sample + at : nullptr;
}

} // namespace

LayoutBuilder::LayoutBuilder(int tickRate, Packing packing) : packing(packing)
{
    layout.header.tickRate = tickRate;
}

int LayoutBuilder::add(std::string_view name, VarType type, std::string_view unit,
                       std::string_view desc, int count, bool countAsTime)
{
    const int size = static_cast<int>(varTypeSize(type));
    // Aligned rounds end up to the entry size: after a single bool end is 1, and a double starts
    // at (1 + 7) / 8 * 8 = 8, where Packed puts it at 1. Later entries of the same variable follow
    // at multiples of size and stay aligned.
    const int offset = packing == Packing::Aligned ? (end + size - 1) / size * size : end;
    VarInfo var;
    var.type = type;
    var.offset = offset;
    var.count = count;
    var.countAsTime = countAsTime;
    std::memcpy(var.name, name.data(), std::min(name.size(), kVarNameSize));
    var.desc = desc.substr(0, kVarDescSize);
    var.unit = unit.substr(0, kVarUnitSize);
    layout.vars.push_back(std::move(var));
    end = offset + size * count;
    return offset;
}

Layout LayoutBuilder::finish() const
{
    Layout done = layout;
    // Whole 16-byte buffers keep the next buffer's doubles aligned.
    done.header.bufLen = packing == Packing::Aligned ? static_cast<int>(alignUp(end, 16))
                                                     : std::max(end, 1);
    // With no variables the aligned length rounds to 0, and readHeader refuses a record length
    // below 1.
    if (done.header.bufLen == 0)
        done.header.bufLen = 16;
    return done;
}

// For example, a capacity of 100 becomes 112, so the variable headers start at 112 + 112 = 224.
// Two of them end at 224 + 288 = 512, where the first buffer goes; a bufLen of 16 gives a stride
// of 64, so the next two sit at 576 and 640. Tick rate and bufLen are taken over from the layout,
// which is itself left unchanged.
Header planMemory(const Layout& layout, std::size_t sessionCapacity, int numBuf)
{
    Header h = layout.header;
    h.ver = kLayoutVersion;
    h.status = 0;
    h.sessionInfoUpdate = 0;
    h.sessionInfoOffset = static_cast<std::int32_t>(kHeaderSize);
    h.sessionInfoLen = static_cast<std::int32_t>(alignUp(std::max<std::size_t>(sessionCapacity, 1), 16));
    h.numVars = static_cast<std::int32_t>(layout.vars.size());
    h.varHeaderOffset = h.sessionInfoOffset + h.sessionInfoLen;
    h.numBuf = std::clamp(numBuf, 1, kMaxBuffers);
    const std::size_t first =
        alignUp(std::size_t(h.varHeaderOffset) + layout.vars.size() * kVarHeaderSize, 64);
    const std::size_t stride = alignUp(std::size_t(std::max(h.bufLen, 1)), 64);
    for (int i = 0; i < kMaxBuffers; ++i) {
        h.buffers[i].tickCount = 0;
        h.buffers[i].offset = i < h.numBuf ? static_cast<std::int32_t>(first + std::size_t(i) * stride) : 0;
    }
    return h;
}

std::size_t memorySize(const Header& h)
{
    // The furthest end of the parts counts, whatever their order. The last buffer adds bufLen and
    // not its stride: at 640 with 16 bytes, the block needs 656.
    std::size_t end = std::max<std::size_t>(
        kHeaderSize, std::size_t(h.sessionInfoOffset) + std::size_t(h.sessionInfoLen));
    end = std::max(end, std::size_t(h.varHeaderOffset) + std::size_t(h.numVars) * kVarHeaderSize);
    for (int i = 0; i < h.numBuf && i < kMaxBuffers; ++i)
        end = std::max(end, std::size_t(h.buffers[i].offset) + std::size_t(h.bufLen));
    return end;
}

void writeHeader(std::uint8_t* block, const Header& h)
{
    storeInt32(block + kVerOffset, h.ver);
    storeInt32(block + kStatusOffset, h.status);
    storeInt32(block + kTickRateOffset, h.tickRate);
    storeInt32(block + kSessionInfoUpdateOffset, h.sessionInfoUpdate);
    storeInt32(block + kSessionInfoLenOffset, h.sessionInfoLen);
    storeInt32(block + kSessionInfoOffsetOffset, h.sessionInfoOffset);
    storeInt32(block + kNumVarsOffset, h.numVars);
    storeInt32(block + kVarHeaderOffsetOffset, h.varHeaderOffset);
    storeInt32(block + kNumBufOffset, h.numBuf);
    storeInt32(block + kBufLenOffset, h.bufLen);
    for (int i = 0; i < kMaxBuffers; ++i) {
        storeInt32(block + bufferTickOffset(i), h.buffers[i].tickCount);
        storeInt32(block + bufferOffsetOffset(i), h.buffers[i].offset);
    }
}

void writeVarHeaders(std::uint8_t* block, const Header& header, const std::vector<VarInfo>& vars)
{
    for (std::size_t i = 0; i < vars.size(); ++i) {
        const VarInfo& var = vars[i];
        std::uint8_t* p = block + header.varHeaderOffset + i * kVarHeaderSize;
        std::memset(p, 0, kVarHeaderSize);
        storeInt32(p + kVarTypeOffset, static_cast<std::int32_t>(var.type));
        storeInt32(p + kVarOffsetOffset, var.offset);
        storeInt32(p + kVarCountOffset, var.count);
        p[kVarCountAsTimeOffset] = var.countAsTime ? 1 : 0;
        putText(p + kVarNameOffset, std::string_view(var.name), kVarNameSize);
        putText(p + kVarDescOffset, var.desc, kVarDescSize);
        putText(p + kVarUnitOffset, var.unit, kVarUnitSize);
    }
}

void formatMemory(std::uint8_t* block, const Layout& layout)
{
    // This wipes session text and samples too, so it has to come before writeSessionText and the
    // value stores.
    std::memset(block, 0, memorySize(layout.header));
    writeHeader(block, layout.header);
    writeVarHeaders(block, layout.header, layout.vars);
}

void writeSessionText(std::uint8_t* block, const Header& header, std::string_view text)
{
    if (header.sessionInfoLen < 1)
        return;
    const std::size_t room = std::size_t(header.sessionInfoLen);
    putText(block + header.sessionInfoOffset, text.substr(0, room - 1), room);
}

void storeValue(std::uint8_t* sample, std::size_t sampleSize, const VarInfo& var, int entry,
                double value)
{
    std::uint8_t* p = entryAt(sample, sampleSize, var, entry);
    if (p == nullptr)
        return;
    switch (var.type) {
    // The range takes in signed and unsigned chars: -56 and 200 both store the byte 200.
    case VarType::Char:
        *p = static_cast<std::uint8_t>(clampToInteger(value, -128.0, 255.0));
        break;
    case VarType::Bool:
        *p = value != 0.0 ? 1 : 0;
        break;
    case VarType::Int:
        storeInt32(p, static_cast<std::int32_t>(clampToInteger(value, -2147483648.0, 2147483647.0)));
        break;
    case VarType::BitField:
        // Bit patterns are written as signed or as unsigned numbers alike.
        storeUint32(p, static_cast<std::uint32_t>(clampToInteger(value, -2147483648.0, 4294967295.0)));
        break;
    case VarType::Float:
        storeFloat(p, static_cast<float>(value));
        break;
    case VarType::Double:
        storeDouble(p, value);
        break;
    }
}

void storeBits(std::uint8_t* sample, std::size_t sampleSize, const VarInfo& var, int entry,
               std::uint32_t bits)
{
    // The size decides, not the type, so a Float entry is written too, with its bits taken as
    // given.
    if (var.entrySize() != 4)
        return;
    if (std::uint8_t* p = entryAt(sample, sampleSize, var, entry))
        storeUint32(p, bits);
}

std::vector<std::uint8_t> buildDiskRecording(const Layout& layout, DiskHeader disk,
                                             std::string_view sessionText,
                                             const std::vector<std::uint8_t>& records)
{
    Header h = layout.header;
    h.ver = kLayoutVersion;
    // The file has one buffer, so the other slots are cleared to keep offsets planned for a memory
    // block out of it.
    for (int i = 1; i < kMaxBuffers; ++i)
        h.buffers[i] = {};
    h.numVars = static_cast<std::int32_t>(layout.vars.size());
    h.varHeaderOffset = static_cast<std::int32_t>(kHeaderSize + kDiskHeaderSize);
    h.sessionInfoOffset =
        h.varHeaderOffset + static_cast<std::int32_t>(layout.vars.size() * kVarHeaderSize);
    h.sessionInfoLen = static_cast<std::int32_t>(sessionText.size());
    h.numBuf = 1;
    // Nothing is aligned here: two variable headers end at 144 + 288 = 432, and 100 bytes of text
    // put the first record at 532.
    h.buffers[0].offset = h.sessionInfoOffset + h.sessionInfoLen;
    const std::size_t bufLen = std::size_t(std::max(h.bufLen, 1));
    // The count passed in is overwritten, in this function's own copy of disk. A trailing partial
    // record is dropped: 40 bytes at a bufLen of 16 make 2 records, and the last copy below leaves
    // out the other 8 bytes.
    disk.recordCount = static_cast<std::int32_t>(records.size() / bufLen);

    std::vector<std::uint8_t> file(std::size_t(h.buffers[0].offset) +
                                   std::size_t(disk.recordCount) * bufLen);
    writeHeader(file.data(), h);
    storeInt64(file.data() + kDiskStartDateOffset, disk.sessionStartDate);
    storeDouble(file.data() + kDiskStartTimeOffset, disk.sessionStartTime);
    storeDouble(file.data() + kDiskEndTimeOffset, disk.sessionEndTime);
    storeInt32(file.data() + kDiskLapCountOffset, disk.lapCount);
    storeInt32(file.data() + kDiskRecordCountOffset, disk.recordCount);
    writeVarHeaders(file.data(), h, layout.vars);
    std::memcpy(file.data() + h.sessionInfoOffset, sessionText.data(), sessionText.size());
    std::memcpy(file.data() + h.buffers[0].offset, records.data(),
                std::size_t(disk.recordCount) * bufLen);
    return file;
}

} // namespace telemetry
