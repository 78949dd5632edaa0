/*
 * Builds or copies a memory block in the shared region and then rotates samples through its
 * buffers. Either layOut or adopt must succeed first, as they fill plan and set ready; until then
 * setSessionInfo fails, and publish and setConnected do nothing. New data is written before the
 * counter or status bit that announces it, with a fence between the two. The tick counts are kept
 * in the region alone and read back for each publish.
 */
#include "tools/vantor-sim/Publisher.h"

#include "telemetry/ByteOrder.h"
#include "telemetry/LayoutWriter.h"

#include <atomic>
#include <cstring>

namespace vsim {

namespace {

constexpr int BufferCount = 3; // as many as the simulator uses

// Stores a tick count only after everything written before it, so that a
// reader who sees the new tick also sees the new sample.
void storeTick(std::uint8_t* p, std::int32_t tick)
{
    std::atomic_thread_fence(std::memory_order_release);
    std::uint8_t bytes[4];
    telemetry::storeInt32(bytes, tick);
    volatile std::uint8_t* v = p;
    for (int i = 0; i < 4; ++i)
        v[i] = bytes[i];
    std::atomic_thread_fence(std::memory_order_seq_cst);
}

} // namespace

Publisher::~Publisher()
{
    // Needs the region to be alive still, as the publisher holds only a reference to it.
    setConnected(false);
}

std::size_t Publisher::requiredSize(const telemetry::Layout& layout, std::size_t sessionCapacity)
{
    return telemetry::memorySize(telemetry::planMemory(layout, sessionCapacity, BufferCount));
}

std::int32_t Publisher::field(std::size_t offset) const
{
    return telemetry::loadInt32(region.data() + offset);
}

void Publisher::setField(std::size_t offset, std::int32_t value)
{
    telemetry::storeInt32(region.data() + offset, value);
}

bool Publisher::layOut(const telemetry::Layout& layout, std::size_t sessionCapacity,
                       std::string& error)
{
    telemetry::Layout block = layout;
    // The variables come from the caller, but the header is planned anew, since offsets and buffer
    // count of the source need not match this block.
    block.header = telemetry::planMemory(layout, sessionCapacity, BufferCount);
    const std::size_t total = telemetry::memorySize(block.header);
    // The second test keeps the total within a signed 32-bit value, up to 2147483647.
    if (total > region.size() || total > 0x7fffffffu) {
        error = "the block needs " + std::to_string(total) + " bytes, the region has " +
                std::to_string(region.size());
        return false;
    }
    telemetry::formatMemory(region.data(), block);
    plan = block.header;
    // Forgets the earlier text, so that the next setSessionInfo writes even one equal to it.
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
    setField(telemetry::kStatusOffset, 0);
    plan = image.layout.header;
    // The copied block already holds this text, so setting the same one again leaves its update
    // counter alone.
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
    // The extra byte is the closing zero: a sessionInfoLen of 10 takes at most 9 bytes of text.
    if (text.size() + 1 > std::size_t(plan.sessionInfoLen)) {
        error = "the session text (" + std::to_string(text.size()) + " bytes) does not fit in " +
                std::to_string(plan.sessionInfoLen) + " bytes";
        return false;
    }
    telemetry::writeSessionText(region.data(), plan, text);
    std::atomic_thread_fence(std::memory_order_release);
    // Raised after the text is in place, so that a reader who sees the new number finds the new
    // text.
    setField(telemetry::kSessionInfoUpdateOffset,
             field(telemetry::kSessionInfoUpdateOffset) + 1);
    publishedText = text;
    textPublished = true;
    return true;
}

void Publisher::publish(const std::uint8_t* record)
{
    using telemetry::bufferTickOffset;
    if (!ready)
        return;
    int oldest = 0;
    std::int32_t newest = 0;
    for (int i = 0; i < plan.numBuf; ++i) {
        const std::int32_t t = field(bufferTickOffset(i));
        // Ticks 7, 8, 6 pick buffer 2, which then gets tick 9. Equal ticks keep the lower index,
        // so starting from 0, 0, 0 the buffers are filled in the order 0, 1, 2.
        if (t < field(bufferTickOffset(oldest)))
            oldest = i;
        if (t > newest)
            newest = t;
    }
    if (newest == 0x7fffffff) {
        // Start counting again rather than overflow; readers take a lower
        // tick as a restart.
        for (int i = 0; i < plan.numBuf; ++i)
            storeTick(region.data() + bufferTickOffset(i), 0);
        newest = 0;
    }
    std::memcpy(region.data() + plan.buffers[oldest].offset, record, std::size_t(plan.bufLen));
    storeTick(region.data() + bufferTickOffset(oldest), newest + 1);
    region.signalDataReady();
}

void Publisher::setConnected(bool connected)
{
    if (!ready)
        return;
    std::atomic_thread_fence(std::memory_order_release);
    const std::int32_t status = field(telemetry::kStatusOffset);
    // Changes the connected bit alone and keeps the other status bits.
    setField(telemetry::kStatusOffset, connected ? (status | telemetry::kStatusConnected)
                                                 : (status & ~telemetry::kStatusConnected));
    std::atomic_thread_fence(std::memory_order_seq_cst);
}

std::int32_t Publisher::tickCount() const
{
    std::int32_t newest = 0;
    for (int i = 0; i < plan.numBuf; ++i) {
        const std::int32_t t = field(telemetry::bufferTickOffset(i));
        if (t > newest)
            newest = t;
    }
    return newest;
}

std::int32_t Publisher::sessionInfoUpdate() const
{
    return ready ? field(telemetry::kSessionInfoUpdateOffset) : 0;
}

} // namespace vsim
