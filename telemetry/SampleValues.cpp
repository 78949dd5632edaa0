/*
 * Turns one entry of a variable in a raw sample buffer into the C++ type a caller asks for. The
 * numeric reads go through rawValue, which checks the bounds and widens the stored bytes into
 * either an integer or a real; the caller then converts that. sampleFloat builds on sampleDouble
 * and sampleBits on sampleInt, so a change to either base function also changes its dependent.
 * sampleText checks its bounds itself and reads the bytes directly.
 */
#include "telemetry/SampleValues.h"

#include "telemetry/ByteOrder.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace telemetry {
namespace {

// One entry as it is stored, before any conversion.
struct RawValue
{
    VarType type = VarType::Int;
    std::int64_t integer = 0; // one-byte, int and bit field values
    double real = 0.0;        // float and double values
    // Stays false until every bounds check has passed; callers must test it before using the
    // numbers.
    bool valid = false;
};

RawValue rawValue(const Layout& layout, ByteView sample, int index, int entry)
{
    RawValue raw;
    if (index < 0 || static_cast<std::size_t>(index) >= layout.vars.size() || entry < 0)
        return raw;
    const VarInfo& var = layout.vars[static_cast<std::size_t>(index)];
    if (entry >= var.count)
        return raw;
    const std::size_t size = var.entrySize();
    // With four-byte entries, entry 2 of a variable at offset 100 starts at byte 108 and needs a
    // sample of at least 112 bytes.
    const std::size_t at = static_cast<std::size_t>(var.offset) + size * entry;
    if (sample.data == nullptr || at + size > sample.size)
        return raw;

    const std::uint8_t* p = sample.data + at;
    raw.type = var.type;
    raw.valid = true;
    switch (var.type) {
    case VarType::Char:
    case VarType::Bool:
        raw.integer = static_cast<std::int8_t>(p[0]);
        break;
    case VarType::Int:
        raw.integer = loadInt32(p);
        break;
    case VarType::BitField:
        // Going through uint32 keeps the top bit from becoming a sign: 0x80000000 is held as
        // 2147483648, which sampleDouble then reports as a positive number.
        raw.integer = static_cast<std::uint32_t>(loadInt32(p));
        break;
    case VarType::Float:
        raw.real = loadFloat(p);
        break;
    case VarType::Double:
        raw.real = loadDouble(p);
        break;
    }
    return raw;
}

bool isReal(const RawValue& raw)
{
    return raw.type == VarType::Float || raw.type == VarType::Double;
}

} // namespace

int sampleInt(const Layout& layout, ByteView sample, int index, int entry)
{
    const RawValue raw = rawValue(layout, sample, index, entry);
    if (!raw.valid)
        return 0;
    // The held value can exceed the int range, so this takes back the same 32 bits: 4294967295
    // becomes -1.
    if (raw.type == VarType::BitField)
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(raw.integer));
    if (!isReal(raw))
        return static_cast<int>(raw.integer);
    // Converting a double outside the int range is undefined; clamp first.
    if (std::isnan(raw.real))
        return 0;
    if (raw.real >= 2147483647.0)
        return std::numeric_limits<int>::max();
    if (raw.real <= -2147483648.0)
        return std::numeric_limits<int>::min();
    return static_cast<int>(raw.real);
}

double sampleDouble(const Layout& layout, ByteView sample, int index, int entry)
{
    const RawValue raw = rawValue(layout, sample, index, entry);
    if (!raw.valid)
        return 0.0;
    return isReal(raw) ? raw.real : static_cast<double>(raw.integer);
}

float sampleFloat(const Layout& layout, ByteView sample, int index, int entry)
{
    const double value = sampleDouble(layout, sample, index, entry);
    // Narrowing a double beyond the float range is undefined; give infinity.
    constexpr double largest = std::numeric_limits<float>::max();
    // NaN fails both comparisons and passes through the final cast as NaN.
    if (value > largest)
        return std::numeric_limits<float>::infinity();
    if (value < -largest)
        return -std::numeric_limits<float>::infinity();
    return static_cast<float>(value);
}

bool sampleBool(const Layout& layout, ByteView sample, int index, int entry)
{
    const RawValue raw = rawValue(layout, sample, index, entry);
    if (!raw.valid)
        return false;
    // The threshold applies to reals only: 0.5 and -3.0 are false, while an integer -3 is true.
    return isReal(raw) ? raw.real >= 1.0 : raw.integer != 0;
}

std::uint32_t sampleBits(const Layout& layout, ByteView sample, int index, int entry)
{
    return static_cast<std::uint32_t>(sampleInt(layout, sample, index, entry));
}

std::string sampleText(const Layout& layout, ByteView sample, int index)
{
    std::string text;
    if (index < 0 || static_cast<std::size_t>(index) >= layout.vars.size())
        return text;
    const VarInfo& var = layout.vars[static_cast<std::size_t>(index)];
    if (var.type != VarType::Char || sample.data == nullptr ||
        static_cast<std::size_t>(var.offset) + static_cast<std::size_t>(var.count) > sample.size)
        return text;
    const char* at = reinterpret_cast<const char*>(sample.data + var.offset);
    // If there is no zero byte, find returns the end, so the text takes all count characters.
    text.assign(at, static_cast<std::size_t>(std::find(at, at + var.count, '\0') - at));
    return text;
}

} // namespace telemetry
