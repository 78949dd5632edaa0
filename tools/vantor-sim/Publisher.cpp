#include "tools/vantor-sim/Publisher.h"

#include "tools/vantor-sim/SdkLayout.h"

#include <atomic>
#include <cstring>

namespace vsim {

namespace {

std::size_t alignUp(std::size_t value, std::size_t to)
{
    return (value + to - 1) / to * to;
}

struct BlockPlan
{
    std::size_t sessionOffset = sdk::HeaderSize;
    std::size_t sessionLen = 0;
    std::size_t varHeaderOffset = 0;
    std::size_t firstBuffer = 0;
    std::size_t bufferStride = 0;
    std::size_t total = 0;
};

// Session text first, then the variable headers, then the buffers on
// 64-byte boundaries: the order the simulator itself uses.
BlockPlan plan(const TelemetryLayout& layout, std::size_t sessionCapacity)
{
    BlockPlan p;
    p.sessionLen = alignUp(sessionCapacity < 1 ? 1 : sessionCapacity, 16);
    p.varHeaderOffset = p.sessionOffset + p.sessionLen;
    p.firstBuffer =
        alignUp(p.varHeaderOffset + layout.variables.size() * std::size_t(sdk::VarHeaderSize), 64);
    p.bufferStride = alignUp(std::size_t(layout.bufLen), 64);
    p.total = p.firstBuffer + p.bufferStride * sdk::BufferCount;
    return p;
}

void putText(std::uint8_t* p, const std::string& text, int length)
{
    std::memset(p, 0, std::size_t(length));
    std::memcpy(p, text.data(),
                text.size() < std::size_t(length - 1) ? text.size() : std::size_t(length - 1));
}

// Stores a tick count only after everything written before it, so that a
// reader who sees the new tick also sees the new sample.
void storeTick(std::uint8_t* p, std::int32_t tick)
{
    std::atomic_thread_fence(std::memory_order_release);
    std::uint8_t bytes[4];
    sdk::writeI32(bytes, tick);
    volatile std::uint8_t* v = p;
    for (int i = 0; i < 4; ++i)
        v[i] = bytes[i];
    std::atomic_thread_fence(std::memory_order_seq_cst);
}

} // namespace

Publisher::~Publisher()
{
    setConnected(false);
}

std::size_t Publisher::requiredSize(const TelemetryLayout& layout, std::size_t sessionCapacity)
{
    return plan(layout, sessionCapacity).total;
}

std::int32_t Publisher::field(int offset) const
{
    return sdk::readI32(region.data() + offset);
}

void Publisher::setField(int offset, std::int32_t value)
{
    sdk::writeI32(region.data() + offset, value);
}

bool Publisher::layOut(const TelemetryLayout& layout, std::size_t sessionCapacity,
                       std::string& error)
{
    using namespace sdk;
    const BlockPlan p = plan(layout, sessionCapacity);
    if (p.total > region.size() || p.total > 0x7fffffffu) {
        error = "the block needs " + std::to_string(p.total) + " bytes, the region has " +
                std::to_string(region.size());
        return false;
    }
    std::uint8_t* base = region.data();
    std::memset(base, 0, p.total);
    setField(header::Ver, LayoutVersion);
    setField(header::Status, 0);
    setField(header::TickRate, layout.tickRate);
    setField(header::SessionInfoUpdate, 0);
    setField(header::SessionInfoLen, std::int32_t(p.sessionLen));
    setField(header::SessionInfoOffset, std::int32_t(p.sessionOffset));
    setField(header::NumVars, std::int32_t(layout.variables.size()));
    setField(header::VarHeaderOffset, std::int32_t(p.varHeaderOffset));
    setField(header::NumBuf, BufferCount);
    setField(header::BufLen, layout.bufLen);
    for (int i = 0; i < BufferCount; ++i) {
        setField(varBufField(i, header::VarBufTickCount), 0);
        setField(varBufField(i, header::VarBufOffset),
                 std::int32_t(p.firstBuffer + std::size_t(i) * p.bufferStride));
    }
    for (std::size_t i = 0; i < layout.variables.size(); ++i) {
        const Variable& v = layout.variables[i];
        std::uint8_t* h = base + p.varHeaderOffset + i * VarHeaderSize;
        writeI32(h + varheader::Type, v.type);
        writeI32(h + varheader::Offset, v.offset);
        writeI32(h + varheader::Count, v.count);
        h[varheader::CountAsTime] = v.countAsTime ? 1 : 0;
        putText(h + varheader::Name, v.name, NameLength);
        putText(h + varheader::Desc, v.desc, DescLength);
        putText(h + varheader::Unit, v.unit, UnitLength);
    }

    numBuf = BufferCount;
    bufLen = layout.bufLen;
    for (int i = 0; i < BufferCount; ++i)
        bufOffset[i] = field(varBufField(i, header::VarBufOffset));
    sessionOffset = std::int32_t(p.sessionOffset);
    sessionLen = std::int32_t(p.sessionLen);
    textPublished = false;
    ready = true;
    return true;
}

bool Publisher::adopt(const MemoryImage& image, std::string& error)
{
    if (image.bytes.size() > region.size()) {
        error = "the image needs " + std::to_string(image.bytes.size()) +
                " bytes, the region has " + std::to_string(region.size());
        return false;
    }
    std::memcpy(region.data(), image.bytes.data(), image.bytes.size());
    setField(sdk::header::Status, 0);
    const LayoutHeader& h = image.header;
    numBuf = h.numBuf;
    bufLen = h.bufLen;
    for (int i = 0; i < 4; ++i)
        bufOffset[i] = h.bufOffset[i];
    sessionOffset = h.sessionInfoOffset;
    sessionLen = h.sessionInfoLen;
    publishedText = image.sessionInfo;
    textPublished = true;
    ready = true;
    return true;
}

bool Publisher::setSessionInfo(const std::string& text, std::string& error)
{
    if (!ready) {
        error = "no block laid out";
        return false;
    }
    if (textPublished && text == publishedText)
        return true;
    if (text.size() + 1 > std::size_t(sessionLen)) {
        error = "the session text (" + std::to_string(text.size()) + " bytes) does not fit in " +
                std::to_string(sessionLen) + " bytes";
        return false;
    }
    putText(region.data() + sessionOffset, text, sessionLen);
    std::atomic_thread_fence(std::memory_order_release);
    setField(sdk::header::SessionInfoUpdate, field(sdk::header::SessionInfoUpdate) + 1);
    publishedText = text;
    textPublished = true;
    return true;
}

void Publisher::publish(const std::uint8_t* record)
{
    using namespace sdk;
    if (!ready)
        return;
    int oldest = 0;
    std::int32_t newest = 0;
    for (int i = 0; i < numBuf; ++i) {
        const std::int32_t t = field(varBufField(i, header::VarBufTickCount));
        if (t < field(varBufField(oldest, header::VarBufTickCount)))
            oldest = i;
        if (t > newest)
            newest = t;
    }
    if (newest == 0x7fffffff) {
        // Start counting again rather than overflow; readers take a lower
        // tick as a restart.
        for (int i = 0; i < numBuf; ++i)
            storeTick(region.data() + varBufField(i, header::VarBufTickCount), 0);
        newest = 0;
    }
    std::memcpy(region.data() + bufOffset[oldest], record, std::size_t(bufLen));
    storeTick(region.data() + varBufField(oldest, header::VarBufTickCount), newest + 1);
    region.signalDataReady();
}

void Publisher::setConnected(bool connected)
{
    if (!ready)
        return;
    std::atomic_thread_fence(std::memory_order_release);
    const std::int32_t status = field(sdk::header::Status);
    setField(sdk::header::Status,
             connected ? (status | sdk::StatusConnected) : (status & ~sdk::StatusConnected));
    std::atomic_thread_fence(std::memory_order_seq_cst);
}

std::int32_t Publisher::tickCount() const
{
    std::int32_t newest = 0;
    for (int i = 0; i < numBuf; ++i) {
        const std::int32_t t = field(sdk::varBufField(i, sdk::header::VarBufTickCount));
        if (t > newest)
            newest = t;
    }
    return newest;
}

std::int32_t Publisher::sessionInfoUpdate() const
{
    return ready ? field(sdk::header::SessionInfoUpdate) : 0;
}

} // namespace vsim
