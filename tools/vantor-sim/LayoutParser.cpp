/*
 * Decodes the header, the variable list and the session text from raw bytes, checking offsets and
 * lengths against the block before they are followed. parseHeader comes first: the other two take
 * no block size and rely on the ranges it has checked. Numbers are read at fixed offsets from the
 * byte pointer, and texts are copied, so the results do not refer back to the block. A failed
 * parse may leave its output partly filled.
 */
#include "tools/vantor-sim/LayoutParser.h"

#include "tools/vantor-sim/SdkLayout.h"

#include <cstring>

namespace vsim {

namespace {

// A text that fills its field has no zero byte; the whole field is then taken, without reading
// past it.
std::string fixedText(const std::uint8_t* p, int length)
{
    const void* end = std::memchr(p, 0, std::size_t(length));
    const std::size_t n =
        end ? std::size_t(static_cast<const std::uint8_t*>(end) - p) : std::size_t(length);
    return std::string(reinterpret_cast<const char*>(p), n);
}

} // namespace

bool rangeFits(std::int64_t offset, std::int64_t length, std::size_t size)
{
    // Subtracting avoids a sum that could overflow, and the offset test before it keeps the
    // difference from wrapping. In 100 bytes, offset 90 takes a length of 10 but not 11, and
    // offset 100 takes only 0.
    return offset >= 0 && length >= 0 && std::uint64_t(offset) <= size &&
           std::uint64_t(length) <= size - std::uint64_t(offset);
}

bool parseHeader(const std::uint8_t* data, std::size_t size, LayoutHeader& h, std::string& error)
{
    using namespace sdk;
    if (size < std::size_t(HeaderSize)) {
        error = "too short for a telemetry header (" + std::to_string(size) + " bytes)";
        return false;
    }
    h.ver = readI32(data + header::Ver);
    h.status = readI32(data + header::Status);
    h.tickRate = readI32(data + header::TickRate);
    h.sessionInfoUpdate = readI32(data + header::SessionInfoUpdate);
    h.sessionInfoLen = readI32(data + header::SessionInfoLen);
    h.sessionInfoOffset = readI32(data + header::SessionInfoOffset);
    h.numVars = readI32(data + header::NumVars);
    h.varHeaderOffset = readI32(data + header::VarHeaderOffset);
    h.numBuf = readI32(data + header::NumBuf);
    h.bufLen = readI32(data + header::BufLen);
    // All slots are read whatever numBuf says, and neither it nor the offsets are checked here.
    // Code that follows bufOffset must test the range itself, as parseIbtRecording does.
    for (int i = 0; i < MaxBuffers; ++i) {
        h.tickCount[i] = readI32(data + varBufField(i, header::VarBufTickCount));
        h.bufOffset[i] = readI32(data + varBufField(i, header::VarBufOffset));
    }

    if (h.ver < 1) {
        error = "unknown layout version " + std::to_string(h.ver);
        return false;
    }
    if (h.tickRate < 1 || h.tickRate > 10000) {
        error = "implausible tick rate " + std::to_string(h.tickRate);
        return false;
    }
    if (!rangeFits(h.sessionInfoOffset, h.sessionInfoLen, size)) {
        error = "the session text (" + std::to_string(h.sessionInfoLen) + " bytes at " +
                std::to_string(h.sessionInfoOffset) + ") lies outside the data";
        return false;
    }
    // The count is widened to 64 bits before the multiplication, so a huge count fails the range
    // check instead of overflowing into a small size.
    if (h.numVars < 1 ||
        !rangeFits(h.varHeaderOffset, std::int64_t(h.numVars) * VarHeaderSize, size)) {
        error = "the variable headers (" + std::to_string(h.numVars) + " at " +
                std::to_string(h.varHeaderOffset) + ") lie outside the data";
        return false;
    }
    // The record length bounds every variable in parseVariables and divides in parseIbtRecording,
    // so 0 must not get through.
    if (h.bufLen < 1) {
        error = "invalid record length " + std::to_string(h.bufLen);
        return false;
    }
    return true;
}

bool parseVariables(const std::uint8_t* data, const LayoutHeader& h, TelemetryLayout& layout,
                    std::string& error)
{
    using namespace sdk;
    layout.tickRate = h.tickRate;
    layout.bufLen = h.bufLen;
    layout.variables.clear();
    layout.variables.reserve(std::size_t(h.numVars));
    for (int i = 0; i < h.numVars; ++i) {
        const std::uint8_t* p = data + h.varHeaderOffset + std::size_t(i) * VarHeaderSize;
        Variable v;
        v.type = readI32(p + varheader::Type);
        v.offset = readI32(p + varheader::Offset);
        v.count = readI32(p + varheader::Count);
        v.countAsTime = p[varheader::CountAsTime] != 0;
        v.name = fixedText(p + varheader::Name, NameLength);
        v.desc = fixedText(p + varheader::Desc, DescLength);
        v.unit = fixedText(p + varheader::Unit, UnitLength);
        const int size = typeSize(v.type);
        // Built before the checks so that both error messages can name the variable by index and
        // name.
        const std::string which = "variable " + std::to_string(i) + " (" + v.name + ")";
        // A size of 0 stands for an unknown type. It has to be caught here, since a zero size
        // would make any count fit the range check below.
        if (size == 0) {
            error = which + " has the unknown type " + std::to_string(v.type);
            return false;
        }
        // Offsets count from the start of a record, not of the block: in a 100-byte record, six
        // 4-byte values fit at offset 76 but not at 80.
        if (v.count < 1 ||
            !rangeFits(v.offset, std::int64_t(v.count) * size, std::size_t(h.bufLen))) {
            error = which + " lies outside the " + std::to_string(h.bufLen) + "-byte record";
            return false;
        }
        layout.variables.push_back(std::move(v));
    }
    return true;
}

std::string sessionText(const std::uint8_t* data, const LayoutHeader& h)
{
    const std::uint8_t* p = data + h.sessionInfoOffset;
    // The search is limited to sessionInfoLen, which parseHeader has found to lie inside the
    // block. Without a zero byte the full length is used, and a length of 0 gives an empty text.
    const void* end = std::memchr(p, 0, std::size_t(h.sessionInfoLen));
    const std::size_t n = end ? std::size_t(static_cast<const std::uint8_t*>(end) - p)
                              : std::size_t(h.sessionInfoLen);
    return std::string(reinterpret_cast<const char*>(p), n);
}

} // namespace vsim
