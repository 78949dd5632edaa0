/*
 * Turns client text into the kind and two arguments of a broadcast command, or into a one-line
 * error. The two text parsers split their input and check the numbers; a pit command then goes
 * through pitCommand, which looks up the name and builds the result, so a caller that already has
 * a name and a number meets the same rules. Numbers are range-checked in 64 bits before they are
 * narrowed to int. Nothing is kept between calls, and nothing is sent from here.
 */
#include "siminput/SimulatorCommand.h"

#include <cstdint>
#include <vector>

namespace siminput {

// A null third field is what makes a command refuse a value. The mode sent is the second field,
// not the row's position. The size is repeated in the header's declaration, so a new row changes
// both.
const PitCommandName pitCommandNames[13] = {
    {"clear", 0, nullptr, "clear every pit service request"},
    {"tearoff", 1, nullptr, "tear off the windscreen film"},
    {"fuel", 2, "LITRES", "add fuel (0 keeps the amount)"},
    {"lf", 3, "KPA", "change the left front tyre (0 keeps the pressure)"},
    {"rf", 4, "KPA", "change the right front tyre (0 keeps the pressure)"},
    {"lr", 5, "KPA", "change the left rear tyre (0 keeps the pressure)"},
    {"rr", 6, "KPA", "change the right rear tyre (0 keeps the pressure)"},
    {"cleartires", 7, nullptr, "clear the tyre changes"},
    {"fastrepair", 8, nullptr, "use a fast repair"},
    {"clearwindshield", 9, nullptr, "clear the windscreen tear-off"},
    {"clearfastrepair", 10, nullptr, "clear the fast repair"},
    {"clearfuel", 11, nullptr, "clear the fuel request"},
    {"compound", 12, "INDEX", "change to tyre compound INDEX"},
};

namespace {

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

std::string trimmed(const std::string& text)
{
    // For text of blanks only, begin reaches end, the second loop does not run and the result is
    // empty.
    std::size_t begin = 0, end = text.size();
    while (begin < end && isBlank(text[begin]))
        ++begin;
    while (end > begin && isBlank(text[end - 1]))
        --end;
    return text.substr(begin, end - begin);
}

// A run of blanks separates once, so no word is empty: " fuel  20 " gives "fuel" and "20".
std::vector<std::string> words(const std::string& text)
{
    std::vector<std::string> found;
    std::string word;
    for (const char c : text) {
        if (!isBlank(c)) {
            word += c;
        } else if (!word.empty()) {
            found.push_back(word);
            word.clear();
        }
    }
    if (!word.empty())
        found.push_back(word);
    return found;
}

// Unlike words(), this keeps empty fields: "10;;0" gives three, the middle one empty, so a missing
// argument is reported as such and does not shift the others.
std::vector<std::string> fields(const std::string& text, char separator)
{
    std::vector<std::string> found(1);
    for (const char c : text) {
        if (c == separator)
            found.emplace_back();
        else
            found.back() += c;
    }
    return found;
}

// A decimal number within low..high; digits only, with a "-" in front only
// when low is negative. Long texts are refused before they could overflow.
std::optional<std::int64_t> wholeNumber(const std::string& text, std::int64_t low,
                                        std::int64_t high)
{
    std::size_t at = 0;
    const bool negative = !text.empty() && text[0] == '-' && low < 0;
    if (negative)
        at = 1;
    // Ten digits at most, leading zeros included, so value stays far below the 64-bit limit. A
    // lone "-" stops here too, as no digit follows it.
    if (at == text.size() || text.size() - at > 10)
        return std::nullopt;
    std::int64_t value = 0;
    for (; at < text.size(); ++at) {
        if (text[at] < '0' || text[at] > '9')
            return std::nullopt;
        value = value * 10 + (text[at] - '0');
    }
    if (negative)
        value = -value;
    if (value < low || value > high)
        return std::nullopt;
    return value;
}

// A piece of the client's text for an error line: short, on one line, and not
// cut inside a UTF-8 sequence.
std::string quoted(const std::string& text)
{
    constexpr std::size_t longest = 40;
    std::size_t end = text.size();
    if (end > longest) {
        end = longest;
        // text[end] is the first byte left out. While it is a continuation byte the cut would
        // split a character, so end moves back to the lead byte: a three-byte character at 39 to
        // 41 moves end from 40 to 39.
        while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0u) == 0x80u)
            --end;
    }
    std::string shown = "\"";
    // The cast matters where char is signed: without it, bytes from 0x80 up would compare as
    // negative and turn into '?'.
    for (std::size_t i = 0; i < end; ++i)
        shown += static_cast<unsigned char>(text[i]) < 0x20u ? '?' : text[i];
    if (end < text.size())
        shown += "...";
    return shown + "\"";
}

// Leaves command empty, which is how a caller tells a failure from a success.
CommandParse failure(std::string reason)
{
    CommandParse parse;
    parse.error = std::move(reason);
    return parse;
}

CommandParse success(int kind, int arg1, int arg2)
{
    CommandParse parse;
    parse.command = SimulatorCommand{kind, arg1, arg2};
    return parse;
}

const PitCommandName* pitCommandNamed(const std::string& name)
{
    for (const PitCommandName& command : pitCommandNames)
        if (name == command.name)
            return &command;
    return nullptr;
}

} // namespace

CommandParse parsePitCommand(const std::string& text)
{
    const std::vector<std::string> parts = words(text);
    if (parts.empty())
        return failure("no pit command given");
    const PitCommandName* command = pitCommandNamed(parts[0]);
    // Only for names that take a value; surplus words after the other names get the "takes no
    // value" error from pitCommand.
    if (command && command->valueName && parts.size() > 2)
        return failure(std::string(command->name) + " takes one value");
    // pitCommand words the errors for unknown names and unwanted values. The 0 only marks that
    // something followed the name: "tearoff x" is refused for having a value, and the 0 is never
    // sent.
    if (!command || parts.size() == 1 || !command->valueName)
        return pitCommand(parts[0], parts.size() > 1 ? std::optional<long long>(0) : std::nullopt);
    const std::optional<std::int64_t> value = wholeNumber(parts[1], 0, maxFirstArgument);
    if (!value)
        return failure(std::string(command->name) + " needs a whole number from 0 to 65535, not " +
                       quoted(parts[1]));
    // "fuel 20" becomes mode 2 as first argument and 20 as second.
    return pitCommand(parts[0], *value);
}

CommandParse pitCommand(const std::string& name, std::optional<long long> value)
{
    const PitCommandName* command = pitCommandNamed(name);
    if (!command)
        return failure("unknown pit command " + quoted(name));
    if (!command->valueName) {
        if (value)
            return failure(std::string(command->name) + " takes no value");
        return success(pitCommandKind, command->mode, 0);
    }
    // Checked here as well because value may come straight from a caller and not from text; the
    // cast below relies on it.
    if (value && (*value < 0 || *value > maxFirstArgument))
        return failure(std::string(command->name) +
                       " needs a whole number from 0 to 65535, not \"" + std::to_string(*value) +
                       "\"");
    return success(pitCommandKind, command->mode, value ? static_cast<int>(*value) : 0);
}

CommandParse parseRawBroadcast(const std::string& text)
{
    std::vector<std::string> parts = fields(text, ';');
    if (parts.size() != 3)
        return failure("expected KIND;ARG1;ARG2");
    // Blanks around each number are allowed, so " 10 ; 1 ; 0 " parses like "10;1;0". A field left
    // empty fails in wholeNumber.
    for (std::string& part : parts)
        part = trimmed(part);

    const std::optional<std::int64_t> kind = wholeNumber(parts[0], 0, lastBroadcastKind);
    if (!kind)
        return failure("KIND needs a whole number from 0 to " + std::to_string(lastBroadcastKind) +
                       ", not " + quoted(parts[0]));
    const std::optional<std::int64_t> arg1 = wholeNumber(parts[1], 0, maxFirstArgument);
    if (!arg1)
        return failure("ARG1 needs a whole number from 0 to 65535, not " + quoted(parts[1]));
    // The only argument that may be negative. Its longest value, -2147483648, just fits the
    // ten-digit limit, since the sign is not counted.
    const std::optional<std::int64_t> arg2 = wholeNumber(parts[2], INT32_MIN, INT32_MAX);
    if (!arg2)
        return failure("ARG2 needs a whole number from -2147483648 to 2147483647, not " +
                       quoted(parts[2]));
    // The limits above all lie within a 32-bit int, so these casts lose nothing.
    return success(static_cast<int>(*kind), static_cast<int>(*arg1), static_cast<int>(*arg2));
}

} // namespace siminput
