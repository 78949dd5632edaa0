/*
 * Resolves variable names against a simulator layout and writes the variable list and sample
 * values as JSON. select does the lookup once and returns names, indices and ready-made keys in
 * matching order; appendValues then walks them for each sample without searching again. A
 * selection therefore belongs to the layout it was made for. Variables of an unknown type are left
 * out of the list and answered with null when asked for by name.
 */
#include "protocol/VariableJson.h"

#include "protocol/JsonText.h"
#include "feed/SimulatorText.h"

#include <QByteArray>

#include <algorithm>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <cstring>

namespace variables {
namespace {
using simlink::VarType;

// Null for a value outside the enumeration, which knownType uses to reject the variable.
const char* typeName(VarType type)
{
    switch (type) {
    case VarType::Char:
        return "char";
    case VarType::Bool:
        return "bool";
    case VarType::Int:
        return "int";
    case VarType::BitField:
        return "bitfield";
    case VarType::Float:
        return "float";
    case VarType::Double:
        return "double";
    }
    return nullptr;
}

bool knownType(const simlink::VarInfo& var)
{
    return var.entrySize() != 0 && typeName(var.type) != nullptr;
}

// Text from the simulator, decoded as session text is (UTF-8 when valid,
// else Windows-1252), as UTF-8.
std::string decoded(const char* bytes, std::size_t size)
{
    // Names, units and most texts are ASCII, which both encodings keep.
    if (std::all_of(bytes, bytes + size,
                    [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        return std::string(bytes, size);
    const QByteArray utf8 = decodeSimulatorText(QByteArray(bytes, static_cast<int>(size))).toUtf8();
    return std::string(utf8.constData(), static_cast<std::size_t>(utf8.size()));
}

void appendText(std::string& out, const std::string& text)
{
    json::appendString(out, decoded(text.data(), text.size()));
}

// The caller must have checked that a whole entry is readable at p, as appendValue does.
void appendEntry(std::string& out, VarType type, const std::uint8_t* p)
{
    switch (type) {
    case VarType::Char:
    case VarType::Bool:
        out += p[0] != 0 ? "true" : "false";
        return;
    case VarType::Int:
        json::appendNumber(out, static_cast<std::int64_t>(simlink::loadInt32(p)));
        return;
    case VarType::BitField:
        // The detour through uint32 keeps the top bit from becoming a sign: 0x80000000 is written
        // as 2147483648, not as a negative number.
        json::appendNumber(
            out, static_cast<std::uint64_t>(static_cast<std::uint32_t>(simlink::loadInt32(p))));
        return;
    case VarType::Float: {
        const auto bits = static_cast<std::uint32_t>(simlink::loadInt32(p));
        float value;
        std::memcpy(&value, &bits, sizeof value);
        json::appendNumber(out, value);
        return;
    }
    case VarType::Double: {
        // The low word comes first. Each half goes through uint32 so that a negative one does not
        // spread sign bits over the other half.
        const std::uint64_t bits =
            static_cast<std::uint32_t>(simlink::loadInt32(p)) |
            std::uint64_t(static_cast<std::uint32_t>(simlink::loadInt32(p + 4))) << 32;
        double value;
        std::memcpy(&value, &bits, sizeof value);
        json::appendNumber(out, value);
        return;
    }
    }
    out += "null";
}

void appendValue(std::string& out, const simlink::VarInfo& var, simlink::ByteView sample)
{
    const std::size_t size = var.entrySize();
    // Negative counts and offsets become 0 here, since the conversion to size_t would turn them
    // into huge numbers.
    const std::size_t count = var.count > 0 ? static_cast<std::size_t>(var.count) : 0;
    const std::size_t offset = var.offset > 0 ? static_cast<std::size_t>(var.offset) : 0;
    // The whole array must lie inside the sample: 6 floats of 4 bytes at offset 8 end at 32, so a
    // sample of 30 bytes gives null rather than a partial array.
    if (!knownType(var) || sample.data == nullptr || offset + count * size > sample.size) {
        out += "null";
        return;
    }
    const std::uint8_t* p = sample.data + offset;
    if (var.type == VarType::Char) {
        const char* text = reinterpret_cast<const char*>(p);
        // The search stops at count, because text that fills its field has no terminating zero.
        const void* zero = std::memchr(text, '\0', count);
        const std::size_t length =
            zero ? static_cast<std::size_t>(static_cast<const char*>(zero) - text) : count;
        json::appendString(out, decoded(text, length));
        return;
    }
    // A single entry is written bare, without brackets; a count of 0 falls through and gives [].
    if (count == 1) {
        appendEntry(out, var.type, p);
        return;
    }
    out += '[';
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0)
            out += ',';
        appendEntry(out, var.type, p + i * size);
    }
    out += ']';
}

// Index of the first variable of that name with a known type, -1 for none.
int indexOfKnown(const simlink::Layout& layout, std::string_view name)
{
    // The first variable of the name settles it: if its type is unknown the result is -1, even
    // when a later one of the same name is known.
    for (std::size_t i = 0; i < layout.vars.size(); ++i) {
        if (name == layout.vars[i].name)
            return knownType(layout.vars[i]) ? static_cast<int>(i) : -1;
    }
    return -1;
}

// indexOfKnown for many names: the layout's names hashed once.
class KnownIndex
{
public:
    // Unknown types are entered as -1 rather than left out, so that a later duplicate cannot take
    // the name. The keys are views into the layout, which must outlive the index.
    explicit KnownIndex(const simlink::Layout& layout)
    {
        byName.reserve(layout.vars.size());
        for (std::size_t i = 0; i < layout.vars.size(); ++i) {
            const simlink::VarInfo& var = layout.vars[i];
            const int index = knownType(var) ? static_cast<int>(i) : -1;
            byName.emplace(std::string_view(var.name), index); // the first of a name counts
        }
    }
    int operator()(std::string_view name) const
    {
        const auto found = byName.find(name);
        return found == byName.end() ? -1 : found->second;
    }

private:
    std::unordered_map<std::string_view, int> byName;
};

// Below this many names a plain search costs less than hashing the layout.
constexpr std::size_t HashFrom = 16;
} // namespace

std::string listJson(const simlink::Layout& layout)
{
    const Selection all = select(layout, {});
    std::string out = "[";
    for (std::size_t i = 0; i < all.indices.size(); ++i) {
        const simlink::VarInfo& var = layout.vars[static_cast<std::size_t>(all.indices[i])];
        if (i > 0)
            out += ',';
        out += "{\"name\":";
        appendText(out, all.names[i]);
        out += ",\"type\":\"";
        // Not null here, because select with no names returns only variables of a known type.
        out += typeName(var.type);
        out += "\",\"count\":";
        json::appendNumber(out, static_cast<std::int64_t>(var.count));
        out += ",\"unit\":";
        appendText(out, var.unit);
        out += ",\"desc\":";
        appendText(out, var.desc);
        out += '}';
    }
    out += ']';
    return out;
}

Selection select(const simlink::Layout& layout, const std::vector<std::string>& names)
{
    Selection selection;
    // Hashing pays only when both sides are large: 300 variables and 5 names are searched plainly,
    // 300 and 20 are hashed. An empty list counts as large because every variable is then looked
    // up.
    const bool hashed = layout.vars.size() >= HashFrom && (names.empty() || names.size() >= HashFrom);
    const std::optional<KnownIndex> index =
        hashed ? std::optional<KnownIndex>(std::in_place, layout) : std::nullopt;
    const auto find = [&](std::string_view name) {
        return index ? (*index)(name) : indexOfKnown(layout, name);
    };
    if (!names.empty()) {
        // Requested names stay as given, with -1 for those not found, so names and indices keep
        // matching positions.
        selection.names = names;
        selection.indices.reserve(names.size());
        for (const std::string& name : names)
            selection.indices.push_back(find(name));
    } else {
        for (std::size_t i = 0; i < layout.vars.size(); ++i) {
            const simlink::VarInfo& var = layout.vars[i];
            // Looking up the variable's own name must lead back to it; a later duplicate finds the
            // first one's index and is left out.
            if (knownType(var) && find(var.name) == static_cast<int>(i)) {
                selection.names.emplace_back(var.name);
                selection.indices.push_back(static_cast<int>(i));
            }
        }
    }
    // Names are decoded and escaped once here, so that each push only copies the finished key with
    // its colon.
    selection.keys.reserve(selection.names.size());
    for (const std::string& name : selection.names) {
        std::string key;
        appendText(key, name);
        key += ':';
        selection.keys.push_back(std::move(key));
    }
    return selection;
}

// The layout must be the one the selection was resolved for, as the indices are used without a
// range check.
void appendValues(std::string& out, const simlink::Layout& layout, simlink::ByteView sample,
                  const Selection& selection)
{
    out += '{';
    for (std::size_t i = 0; i < selection.names.size(); ++i) {
        if (i > 0)
            out += ',';
        // A selection without prepared keys still works; its names are then escaped on the spot.
        if (i < selection.keys.size()) {
            out += selection.keys[i];
        } else {
            appendText(out, selection.names[i]);
            out += ':';
        }
        const int index = selection.indices[i];
        if (index < 0)
            out += "null";
        else
            appendValue(out, layout.vars[static_cast<std::size_t>(index)], sample);
    }
    out += '}';
}

} // namespace variables
