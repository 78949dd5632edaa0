// The session-info path lookup on random texts and random paths.
//
// Input: the path, a zero byte, then the session-info text (a path reaches
// the link as a zero-terminated string, so it never holds a zero byte; the
// text may). Without a zero byte the whole input is the text and the path is
// one of the program's own queries.
//
// The oracle does not parse paths itself; it checks properties that any
// correct lookup has:
// - a value found is a line's tail right after a key, and the path ends with
//   that key (or that key with the value as its filter);
// - the result does not change when the text is cut right after the value,
//   when its line breaks are doubled, or when a line without a colon is put
//   in front;
// - copySessionValue's 1 / 0 / minus-length contract for buffer sizes around
//   the value's length, with its zero terminator and nothing written past
//   size + 1 bytes;
// - a document built from steps taken from the input (one line per step,
//   each deeper than the one before, the random text after them) answers the
//   path made of the same steps with the last line's value; a line shallower
//   than the matched ones ends the search, a line with another filter value
//   is passed over, and malformed paths find nothing.

#include "fuzz/FuzzCheck.h"
#include "simlink/SessionInfoPath.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

// What the program asks for (with the session number 0, 1 or 2).
const char* const kProgramPaths[] = {
    "WeekendInfo:TrackName:",
    "SessionInfo:Sessions:SessionNum:{0}SessionType:",
    "SessionInfo:Sessions:SessionNum:{1}SessionLaps:",
    "SessionInfo:Sessions:SessionNum:{2}SessionTime:",
    "DriverInfo:DriverCarFuelKgPerLtr:",
    "DriverInfo:DriverCarFuelMaxLtr:",
    "DriverInfo:DriverCarMaxFuelPct:",
};

constexpr int kMaxBuiltSteps = 4;

bool isLineBreak(char c)
{
    return c == '\r' || c == '\n';
}

bool isIndent(char c)
{
    return c == ' ' || c == '-';
}

std::size_t offsetIn(std::string_view text, std::string_view part)
{
    return static_cast<std::size_t>(part.data() - text.data());
}

bool endsWith(std::string_view text, std::string_view tail)
{
    return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

// The value's shape in the text, and that the path asks for the key in front
// of it.
void checkFoundValue(std::string_view text, std::string_view path, std::string_view value)
{
    // A view into the text, up to the end of a line, not starting with a blank.
    FUZZ_CHECK(value.data() >= text.data() &&
               value.data() + value.size() <= text.data() + text.size());
    const std::size_t begin = offsetIn(text, value);
    const std::size_t end = begin + value.size();
    FUZZ_CHECK(std::none_of(value.begin(), value.end(), isLineBreak));
    FUZZ_CHECK(end == text.size() || isLineBreak(text[end]));
    FUZZ_CHECK(value.empty() || value.front() != ' ');

    // Before it: blanks, a key ending in a colon, and only blanks and '-'
    // back to the start of the line.
    std::size_t keyEnd = begin;
    while (keyEnd > 0 && text[keyEnd - 1] == ' ')
        --keyEnd;
    FUZZ_CHECK(keyEnd > 0 && text[keyEnd - 1] == ':');
    std::size_t lineBegin = keyEnd;
    while (lineBegin > 0 && !isLineBreak(text[lineBegin - 1]))
        --lineBegin;
    std::size_t keyBegin = lineBegin;
    while (keyBegin < keyEnd && isIndent(text[keyBegin]))
        ++keyBegin;
    const std::string_view key = text.substr(keyBegin, keyEnd - keyBegin);
    FUZZ_CHECK(key.size() > 1);

    const std::string filtered = std::string(key) + "{" + std::string(value) + "}";
    FUZZ_CHECK(endsWith(path, key) || endsWith(path, filtered));
}

bool sameResult(const std::optional<std::string_view>& a, const std::optional<std::string_view>& b)
{
    return a.has_value() == b.has_value() && (!a || *a == *b);
}

// Edits of the text that the lookup must not notice.
void checkUnchangedByEdits(std::string_view text, std::string_view path,
                           const std::optional<std::string_view>& found)
{
    if (found) {
        const std::string_view cut = text.substr(0, offsetIn(text, *found) + found->size());
        const std::optional<std::string_view> again = simlink::findSessionValue(cut, path);
        FUZZ_CHECK(again && again->data() == found->data() && again->size() == found->size());
    }

    std::string doubled;
    doubled.reserve(text.size() * 2);
    for (char c : text) {
        doubled += c;
        if (isLineBreak(c))
            doubled += c;
    }
    FUZZ_CHECK(sameResult(simlink::findSessionValue(doubled, path), found));

    const std::string prefixed = "# no key here\n" + std::string(text);
    FUZZ_CHECK(sameResult(simlink::findSessionValue(prefixed, path), found));
}

// copySessionValue into a buffer of exactly size + 1 bytes (so that a write
// beyond it is caught), with a guard pattern to see what was written.
void checkCopy(std::string_view text, std::string_view path,
               const std::optional<std::string_view>& found, int size)
{
    std::vector<char> buffer(static_cast<std::size_t>(size) + 1, '\x55');
    const int result = simlink::copySessionValue(text, path, buffer.data(), size);
    if (!found) {
        FUZZ_CHECK(result == 0);
        FUZZ_CHECK(buffer[0] == '\0');
        return;
    }
    const std::size_t length = found->size();
    if (length <= static_cast<std::size_t>(size)) {
        FUZZ_CHECK(result == 1);
        FUZZ_CHECK(std::memcmp(buffer.data(), found->data(), length) == 0);
        FUZZ_CHECK(buffer[length] == '\0');
        for (std::size_t i = length + 1; i < buffer.size(); ++i)
            FUZZ_CHECK(buffer[i] == '\x55');
    } else {
        FUZZ_CHECK(result < 0);
        FUZZ_CHECK(static_cast<std::size_t>(-static_cast<long long>(result)) == length);
        FUZZ_CHECK(buffer[0] == '\0');
    }
}

void checkPath(std::string_view text, std::string_view path)
{
    const std::optional<std::string_view> found = simlink::findSessionValue(text, path);
    if (found)
        checkFoundValue(text, path, *found);
    checkUnchangedByEdits(text, path, found);

    // The program's size, and sizes on both sides of the value's length.
    std::vector<int> sizes = {2048, 0};
    if (found) {
        const int length = static_cast<int>(std::min<std::size_t>(found->size(), 1 << 20));
        sizes.push_back(length);
        if (length > 0)
            sizes.push_back(length - 1);
    }
    for (int size : sizes)
        checkCopy(text, path, found, size);

    // No buffer, or a negative size: nothing written, nothing found.
    FUZZ_CHECK(simlink::copySessionValue(text, path, nullptr, 2048) == 0);
    char untouched = '\x55';
    FUZZ_CHECK(simlink::copySessionValue(text, path, &untouched, -1) == 0);
    FUZZ_CHECK(untouched == '\x55');
}

// One step of a built path, and the line of the document that answers it.
struct BuiltStep
{
    std::string key; // with its colon
    bool filtered = false;
    std::string value; // the line's value; the filter when filtered

    std::string pathPart() const { return filtered ? key + "{" + value + "}" : key; }
    std::string line(std::size_t depth) const
    {
        return std::string(depth, ' ') + key + " " + value + "\n";
    }
};

// Input bytes made fit for a key (no colon, brace or line break, not starting
// with an indent) or a value (no closing brace or line break, not starting
// with a blank).
std::string takeText(fuzz::InputCursor& in, std::size_t length, bool forKey)
{
    std::size_t taken = 0;
    const std::uint8_t* bytes = in.takeBytes(length, taken);
    std::string text(reinterpret_cast<const char*>(bytes), taken);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const bool bad = isLineBreak(c) || c == '}' ||
                         (forKey && (c == ':' || c == '{' || (i == 0 && isIndent(c)))) ||
                         (!forKey && i == 0 && c == ' ');
        if (bad)
            text[i] = forKey ? 'k' : 'v';
    }
    if (forKey && text.empty())
        text = "k";
    return text;
}

std::vector<BuiltStep> takeSteps(fuzz::InputCursor& in)
{
    std::vector<BuiltStep> steps(1 + in.byte() % kMaxBuiltSteps);
    for (BuiltStep& step : steps) {
        const std::uint8_t shape = in.byte();
        step.key = takeText(in, 1 + shape % 6, true) + ":";
        step.filtered = (shape & 0x80) != 0;
        step.value = takeText(in, (shape >> 3) % 6, false);
    }
    return steps;
}

void checkBuiltDocument(const std::uint8_t* data, std::size_t size)
{
    fuzz::InputCursor in(data, size);
    const std::vector<BuiltStep> steps = takeSteps(in);
    const std::string_view tail(reinterpret_cast<const char*>(in.rest()), in.restSize());
    const BuiltStep& last = steps.back();

    std::string path;
    std::string head; // every line but the last
    for (std::size_t k = 0; k < steps.size(); ++k) {
        path += steps[k].pathPart();
        if (k + 1 < steps.size())
            head += steps[k].line(k + 1);
    }
    const std::string lastLine = last.line(steps.size());

    // Found on the last built line, whatever text follows.
    const std::string document = head + lastLine + std::string(tail);
    const std::optional<std::string_view> found = simlink::findSessionValue(document, path);
    FUZZ_CHECK(found && *found == last.value);
    FUZZ_CHECK(offsetIn(document, *found) == head.size() + lastLine.size() - 1 - last.value.size());

    // A line shallower than the last one matched ends the search.
    if (steps.size() > 1) {
        const std::string stopped = head + "stop\n" + lastLine + std::string(tail);
        FUZZ_CHECK(!simlink::findSessionValue(stopped, path));
    }

    // A line with the key and another value does not answer a filter.
    if (last.filtered) {
        BuiltStep other = last;
        other.value += "x";
        const std::string otherLine = other.line(steps.size());
        const std::string passed = head + otherLine + lastLine + std::string(tail);
        const std::optional<std::string_view> after = simlink::findSessionValue(passed, path);
        const std::size_t lastValueAt = passed.size() - tail.size() - 1 - last.value.size();
        FUZZ_CHECK(after && offsetIn(passed, *after) == lastValueAt);
    }

    // Malformed: empty, an empty key, a last key without its colon, a filter
    // without its closing brace.
    for (const std::string& bad : {std::string(), ":" + path, path + "k", path + "k:{v"})
        FUZZ_CHECK(!simlink::findSessionValue(document, bad));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    checkBuiltDocument(data, size);
    const std::size_t zero = input.find('\0');
    if (zero == std::string_view::npos) {
        for (const char* path : kProgramPaths)
            checkPath(input, path);
        return 0;
    }
    checkPath(input.substr(zero + 1), input.substr(0, zero));
    return 0;
}
