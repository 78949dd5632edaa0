#pragma once

// The simulator's side of the telemetry layout, for tests: lays out a memory
// block with the layout writer (header, session-info text, variable headers,
// rotating sample buffers; variables packed without gaps, as the simulator
// packs them) and publishes samples into it in the simulator's order, the
// buffer first and its tick count last. The block itself is the caller's: a
// vector, a mapped file or a named mapping.

#include "telemetry/ByteOrder.h"
#include "telemetry/Layout.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace simtest {

struct VarSpec
{
    std::string name;
    simlink::VarType type = simlink::VarType::Int;
    int count = 1;
};

// Entry 0 of each named variable; variables not named read 0.
using SampleValues = std::map<std::string, double>;

struct ImageOptions
{
    int numBuf = 3;
    int tickRate = 60;
    // Bytes reserved for the session-info text; 0 reserves the text's length
    // plus room for it to grow.
    int sessionInfoLen = 0;
};

class TelemetryImage
{
public:
    TelemetryImage(std::vector<VarSpec> vars, std::string sessionText, ImageOptions options = {});

    std::size_t size() const;
    int bufLen() const { return layout.header.bufLen; }
    int bufferOffset(int i) const;
    int varOffset(const std::string& name) const;
    int sessionInfoOffset() const { return layout.header.sessionInfoOffset; }
    int sessionInfoLen() const { return layout.header.sessionInfoLen; }

    // Zeroes size() bytes at memory and writes the header (status not yet
    // connected, all ticks 0), the session-info text and the variable headers.
    void format(std::uint8_t* memory) const;
    // The simulator's way: the buffer after the last one written gets the
    // values, then its tick count is raised to tick; the status says
    // connected from then on.
    void publish(std::uint8_t* memory, int tick, const SampleValues& values);
    // Writes values and tick into one particular buffer.
    void writeBuffer(std::uint8_t* memory, int buffer, int tick, const SampleValues& values) const;
    // The buffer publish() wrote last.
    int lastBuffer() const { return last; }

    void setStatus(std::uint8_t* memory, bool connected) const;
    // Replaces the text (it must fit the reserved length) and raises the
    // update counter.
    void setSessionText(std::uint8_t* memory, const std::string& text);

    // A whole block as a vector, formatted, with one sample published.
    std::vector<std::uint8_t> build(int tick, const SampleValues& values);

private:
    simlink::Layout layout;
    std::string text;
    int last = -1;
};

// Little-endian stores into a block, for tests that corrupt one on purpose.
using telemetry::storeInt32;

} // namespace simtest
