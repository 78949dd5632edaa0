/*
 * Plans a telemetry block once in the constructor, then writes it into memory the caller supplies,
 * which must hold at least size() bytes. format() comes first, since it lays down the headers;
 * publish() then rotates through the sample buffers. The object remembers the last buffer, the
 * text and its update counter, so one image should serve one block at a time.
 */
#include "tests/simlink/support/TelemetryImage.h"

#include "telemetry/LayoutWriter.h"

#include <cstring>
#include <stdexcept>

namespace simtest {

TelemetryImage::TelemetryImage(std::vector<VarSpec> vars, std::string sessionText,
                               ImageOptions options)
    : text(std::move(sessionText))
{
    telemetry::LayoutBuilder builder(options.tickRate, telemetry::LayoutBuilder::Packing::Packed);
    for (const VarSpec& var : vars)
        builder.add(var.name, var.type, {}, "test variable", var.count);
    layout = builder.finish();
    // With no explicit length, a 100-byte text reserves 100 + 1 + 4096 = 4197 bytes.
    const std::size_t capacity = options.sessionInfoLen > 0
                                     ? static_cast<std::size_t>(options.sessionInfoLen)
                                     : text.size() + 1 + 4096;
    if (capacity < text.size())
        throw std::invalid_argument("session text longer than its reserved length");
    layout.header = telemetry::planMemory(layout, capacity, options.numBuf);
    // Counting starts at 1, so the first setSessionText() stores 2.
    layout.header.sessionInfoUpdate = 1;
}

std::size_t TelemetryImage::size() const
{
    return telemetry::memorySize(layout.header);
}

// The index is not checked: it must lie between 0 and numBuf - 1.
int TelemetryImage::bufferOffset(int i) const
{
    return layout.header.buffers[i].offset;
}

int TelemetryImage::varOffset(const std::string& name) const
{
    if (const simlink::VarInfo* var = layout.find(name))
        return var->offset;
    throw std::invalid_argument("no variable " + name);
}

void TelemetryImage::format(std::uint8_t* memory) const
{
    telemetry::formatMemory(memory, layout);
    telemetry::writeSessionText(memory, layout.header, text);
}

void TelemetryImage::writeBuffer(std::uint8_t* memory, int buffer, int tick,
                                 const SampleValues& values) const
{
    std::uint8_t* base = memory + bufferOffset(buffer);
    const auto length = static_cast<std::size_t>(bufLen());
    // Buffers are reused, so without this a variable absent from values would keep its number from
    // an earlier sample.
    std::memset(base, 0, length);
    // The loop runs over the layout, so a name in values that the layout lacks is silently
    // ignored.
    for (const simlink::VarInfo& var : layout.vars) {
        const auto found = values.find(var.name);
        if (found != values.end())
            telemetry::storeValue(base, length, var, 0, found->second);
    }
    // The tick goes in last, so that a reader who sees it change finds the values already there.
    storeInt32(memory + telemetry::bufferTickOffset(buffer), tick);
}

void TelemetryImage::publish(std::uint8_t* memory, int tick, const SampleValues& values)
{
    // last starts at -1, so three buffers are filled in the order 0, 1, 2, 0.
    last = (last + 1) % layout.header.numBuf;
    writeBuffer(memory, last, tick, values);
    setStatus(memory, true);
}

void TelemetryImage::setStatus(std::uint8_t* memory, bool connected) const
{
    storeInt32(memory + telemetry::kStatusOffset, connected ? telemetry::kStatusConnected : 0);
}

void TelemetryImage::setSessionText(std::uint8_t* memory, const std::string& newText)
{
    if (newText.size() > static_cast<std::size_t>(sessionInfoLen()))
        throw std::invalid_argument("session text longer than its reserved length");
    text = newText;
    telemetry::writeSessionText(memory, layout.header, text);
    // The counter is raised after the text is in place, since it announces the change.
    storeInt32(memory + telemetry::kSessionInfoUpdateOffset, ++layout.header.sessionInfoUpdate);
}

// Each call moves the rotation on: a first build puts its sample in buffer 0, a second on the same
// image in buffer 1.
std::vector<std::uint8_t> TelemetryImage::build(int tick, const SampleValues& values)
{
    std::vector<std::uint8_t> block(size());
    format(block.data());
    publish(block.data(), tick, values);
    return block;
}

} // namespace simtest
