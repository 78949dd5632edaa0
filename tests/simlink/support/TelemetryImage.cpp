#include "tests/simlink/support/TelemetryImage.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace simtest {

using simlink::VarType;

void storeInt32(std::uint8_t* at, std::int32_t value)
{
    const auto bits = static_cast<std::uint32_t>(value);
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<std::uint8_t>(bits >> (8 * i));
}

namespace {

void storeBytes(std::uint8_t* at, const void* value, std::size_t size)
{
    std::memcpy(at, value, size); // the test machines are little-endian
}

void storeValue(std::uint8_t* at, VarType type, double value)
{
    switch (type) {
    case VarType::Char:
        at[0] = static_cast<std::uint8_t>(static_cast<std::int64_t>(value));
        break;
    case VarType::Bool:
        at[0] = value != 0.0 ? 1 : 0;
        break;
    case VarType::Int:
        storeInt32(at, static_cast<std::int32_t>(static_cast<std::int64_t>(value)));
        break;
    case VarType::BitField:
        storeInt32(at, static_cast<std::int32_t>(
                           static_cast<std::uint32_t>(static_cast<std::int64_t>(value))));
        break;
    case VarType::Float: {
        const float f = static_cast<float>(value);
        storeBytes(at, &f, sizeof f);
        break;
    }
    case VarType::Double:
        storeBytes(at, &value, sizeof value);
        break;
    }
}

int roundUp16(std::size_t n)
{
    return static_cast<int>((n + 15) / 16 * 16);
}

} // namespace

TelemetryImage::TelemetryImage(std::vector<VarSpec> vars_, std::string sessionText,
                               ImageOptions options_)
    : vars(std::move(vars_)), text(std::move(sessionText)), options(options_)
{
    // Variables packed one after another, unaligned, as the simulator does.
    int offset = 0;
    for (const VarSpec& var : vars) {
        offsets.push_back(offset);
        offset +=
            static_cast<int>(simlink::varTypeSize(static_cast<std::int32_t>(var.type))) * var.count;
    }
    bufferLength = offset > 0 ? offset : 1;
    textCapacity =
        options.sessionInfoLen > 0 ? options.sessionInfoLen : roundUp16(text.size() + 1 + 4096);
    if (static_cast<std::size_t>(textCapacity) < text.size())
        throw std::invalid_argument("session text longer than its reserved length");
    varHeaderOffset = roundUp16(simlink::kHeaderSize + textCapacity);
    firstBuffer = roundUp16(varHeaderOffset + vars.size() * simlink::kVarHeaderSize);
    totalSize = static_cast<std::size_t>(firstBuffer) +
                static_cast<std::size_t>(roundUp16(bufferLength)) * options.numBuf;
}

int TelemetryImage::bufferOffset(int i) const
{
    return firstBuffer + roundUp16(bufferLength) * i;
}

int TelemetryImage::varOffset(const std::string& name) const
{
    for (std::size_t i = 0; i < vars.size(); ++i) {
        if (vars[i].name == name)
            return offsets[i];
    }
    throw std::invalid_argument("no variable " + name);
}

void TelemetryImage::format(std::uint8_t* memory) const
{
    std::memset(memory, 0, totalSize);
    storeInt32(memory + 0, 2);
    storeInt32(memory + 4, 0); // connected with the first sample
    storeInt32(memory + 8, options.tickRate);
    storeInt32(memory + 12, sessionInfoUpdate);
    storeInt32(memory + 16, textCapacity);
    storeInt32(memory + 20, sessionInfoOffset());
    storeInt32(memory + 24, static_cast<std::int32_t>(vars.size()));
    storeInt32(memory + 28, varHeaderOffset);
    storeInt32(memory + 32, options.numBuf);
    storeInt32(memory + 36, bufferLength);
    for (int i = 0; i < options.numBuf && i < simlink::kMaxBuffers; ++i)
        storeInt32(memory + simlink::bufferTickOffset(i) + 4, bufferOffset(i));
    std::memcpy(memory + sessionInfoOffset(), text.data(), text.size());

    for (std::size_t i = 0; i < vars.size(); ++i) {
        std::uint8_t* header = memory + varHeaderOffset + i * simlink::kVarHeaderSize;
        storeInt32(header + 0, static_cast<std::int32_t>(vars[i].type));
        storeInt32(header + 4, offsets[i]);
        storeInt32(header + 8, vars[i].count);
        std::memcpy(header + 16, vars[i].name.data(),
                    std::min(vars[i].name.size(), simlink::kVarNameSize));
        const char desc[] = "test variable";
        std::memcpy(header + 48, desc, sizeof desc);
    }
}

void TelemetryImage::writeBuffer(std::uint8_t* memory, int buffer, int tick,
                                 const SampleValues& values) const
{
    std::uint8_t* base = memory + bufferOffset(buffer);
    std::memset(base, 0, static_cast<std::size_t>(bufferLength));
    for (std::size_t i = 0; i < vars.size(); ++i) {
        const auto found = values.find(vars[i].name);
        if (found != values.end())
            storeValue(base + offsets[i], vars[i].type, found->second);
    }
    storeInt32(memory + simlink::bufferTickOffset(buffer), tick);
}

void TelemetryImage::publish(std::uint8_t* memory, int tick, const SampleValues& values)
{
    last = (last + 1) % options.numBuf;
    writeBuffer(memory, last, tick, values);
    setStatus(memory, true);
}

void TelemetryImage::setStatus(std::uint8_t* memory, bool connected) const
{
    storeInt32(memory + 4, connected ? simlink::kStatusConnected : 0);
}

void TelemetryImage::setSessionText(std::uint8_t* memory, const std::string& newText)
{
    if (newText.size() > static_cast<std::size_t>(textCapacity))
        throw std::invalid_argument("session text longer than its reserved length");
    text = newText;
    std::memset(memory + sessionInfoOffset(), 0, static_cast<std::size_t>(textCapacity));
    std::memcpy(memory + sessionInfoOffset(), text.data(), text.size());
    storeInt32(memory + 12, ++sessionInfoUpdate);
}

std::vector<std::uint8_t> TelemetryImage::build(int tick, const SampleValues& values)
{
    std::vector<std::uint8_t> block(totalSize);
    format(block.data());
    publish(block.data(), tick, values);
    return block;
}

} // namespace simtest
