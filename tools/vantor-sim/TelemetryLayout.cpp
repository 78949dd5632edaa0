/*
 * Lays out sample records and reads values back from them. LayoutBuilder::add() gives each
 * variable the next aligned offset and finish() rounds up the record's length; readNumber() looks
 * a variable up with TelemetryLayout::find(), checks that its first entry lies within the record
 * and converts the bytes to a double by type.
 */
#include "tools/vantor-sim/TelemetryLayout.h"

#include "tools/vantor-sim/SdkLayout.h"

namespace vsim {

const Variable* TelemetryLayout::find(const std::string& name) const
{
    for (const Variable& v : variables) {
        if (v.name == name)
            return &v;
    }
    return nullptr;
}

std::optional<double> readNumber(const TelemetryLayout& layout,
                                 const std::vector<std::uint8_t>& record, const std::string& name)
{
    const Variable* v = layout.find(name);
    if (!v)
        return std::nullopt;
    const int size = sdk::typeSize(v->type);
    if (size == 0 || v->offset < 0 || std::size_t(v->offset) + std::size_t(size) > record.size())
        return std::nullopt;
    const std::uint8_t* p = record.data() + v->offset;
    switch (v->type) {
    case sdk::TypeChar:
        return static_cast<double>(static_cast<std::int8_t>(*p));
    case sdk::TypeBool:
        return *p != 0 ? 1.0 : 0.0;
    case sdk::TypeInt:
        return static_cast<double>(sdk::readI32(p));
    case sdk::TypeBitField:
        // Read as unsigned, so a set top bit adds 2147483648 instead of making the number
        // negative.
        return static_cast<double>(static_cast<std::uint32_t>(sdk::readI32(p)));
    case sdk::TypeFloat:
        return static_cast<double>(sdk::readF32(p));
    case sdk::TypeDouble:
        return sdk::readF64(p);
    default:
        return std::nullopt;
    }
}

int LayoutBuilder::add(const std::string& name, std::int32_t type, const std::string& unit,
                       const std::string& desc, int count)
{
    const int size = sdk::typeSize(type);
    int offset = layout.bufLen;
    // Rounds up to a multiple of the entry size: with 12 bytes used, an 8-byte double goes to (12
    // + 7) / 8 * 8 = 16. The type must have a non-zero size, as it is the divisor.
    offset = (offset + size - 1) / size * size;
    Variable v;
    v.name = name;
    v.desc = desc;
    v.unit = unit;
    v.type = type;
    v.offset = offset;
    v.count = count;
    layout.variables.push_back(v);
    layout.bufLen = offset + size * count;
    return offset;
}

TelemetryLayout LayoutBuilder::finish()
{
    // Whole 16-byte records keep the next buffer's doubles aligned.
    layout.bufLen = (layout.bufLen + 15) / 16 * 16;
    return layout;
}

} // namespace vsim
