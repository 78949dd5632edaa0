// The session-info path lookup on random texts and random paths.
//
// Input: the path, a zero byte, then the session-info text (a path reaches
// the link as a zero-terminated string, so it never holds a zero byte; the
// text may). Without a zero byte the whole input is the text and the path is
// one of the program's own queries.
//
// Checked: the 1 / 0 / minus-length result of copySessionValue for buffer
// sizes around the value's length, the zero terminator, that nothing is
// written past size + 1 bytes; that a value found is a line's tail right
// after the path's last key and the blanks that follow it; that malformed
// paths find nothing; and the order of the search (see checkSearchOrder).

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

// Longer paths are only checked for their value: the search order is checked
// through every prefix, which costs a lookup each.
constexpr std::size_t kMaxCheckedSteps = 12;

bool isLineBreak(char c)
{
    return c == '\r' || c == '\n';
}

// One step of a path: a key with its colon, and the filter written after it.
struct Step
{
    std::string_view key;
    bool hasFilter = false;
    std::string_view filter;
    std::size_t end = 0; // where the step ends in the path
};

// Read forward as the path grammar goes: a key up to its colon, then
// optionally "{" filter "}". Nothing for a malformed path.
std::optional<std::vector<Step>> parseSteps(std::string_view path)
{
    std::vector<Step> steps;
    std::size_t pos = 0;
    while (pos < path.size()) {
        const std::size_t colon = path.find(':', pos);
        if (colon == std::string_view::npos || colon == pos)
            return std::nullopt;
        Step step;
        step.key = path.substr(pos, colon + 1 - pos);
        pos = colon + 1;
        if (pos < path.size() && path[pos] == '{') {
            const std::size_t close = path.find('}', pos);
            if (close == std::string_view::npos)
                return std::nullopt;
            step.hasFilter = true;
            step.filter = path.substr(pos + 1, close - pos - 1);
            pos = close + 1;
        }
        step.end = pos;
        steps.push_back(step);
    }
    if (steps.empty())
        return std::nullopt;
    return steps;
}

// The text's lines that hold something, with their depth (leading blanks
// and '-' together).
struct Line
{
    std::size_t begin = 0;
    std::size_t end = 0;
    std::size_t depth = 0;
};

std::vector<Line> splitLines(std::string_view text)
{
    std::vector<Line> lines;
    std::size_t pos = 0;
    while (pos < text.size()) {
        if (isLineBreak(text[pos])) {
            ++pos;
            continue;
        }
        Line line;
        line.begin = pos;
        while (pos < text.size() && !isLineBreak(text[pos]))
            ++pos;
        line.end = pos;
        while (line.begin + line.depth < line.end &&
               (text[line.begin + line.depth] == ' ' || text[line.begin + line.depth] == '-'))
            ++line.depth;
        lines.push_back(line);
    }
    return lines;
}

// Whether a line holds a step's key (and, with a filter, exactly that value).
bool lineMatches(std::string_view text, const Line& line, const Step& step)
{
    const std::string_view content =
        text.substr(line.begin + line.depth, line.end - line.begin - line.depth);
    if (content.substr(0, step.key.size()) != step.key)
        return false;
    if (!step.hasFilter)
        return true;
    std::string_view value = content.substr(step.key.size());
    while (!value.empty() && value.front() == ' ')
        value.remove_prefix(1);
    return value == step.filter;
}

// The line a found value sits on.
std::size_t lineOf(const std::vector<Line>& lines, std::size_t pos)
{
    const auto after = std::upper_bound(lines.begin(), lines.end(), pos,
                                        [](std::size_t p, const Line& l) { return p < l.begin; });
    FUZZ_CHECK(after != lines.begin());
    return static_cast<std::size_t>(after - lines.begin()) - 1;
}

void checkFoundValue(std::string_view text, const Step& last, std::string_view value)
{
    // A view into the text, up to the end of a line, not starting with a blank.
    FUZZ_CHECK(value.data() >= text.data() &&
               value.data() + value.size() <= text.data() + text.size());
    const std::size_t begin = static_cast<std::size_t>(value.data() - text.data());
    const std::size_t end = begin + value.size();
    FUZZ_CHECK(std::none_of(value.begin(), value.end(), isLineBreak));
    FUZZ_CHECK(end == text.size() || isLineBreak(text[end]));
    FUZZ_CHECK(value.empty() || value.front() != ' ');

    // Before it: the blanks after the colon, the path's last key, and only
    // blanks and '-' back to the start of the line.
    std::size_t pos = begin;
    while (pos > 0 && text[pos - 1] == ' ')
        --pos;
    FUZZ_CHECK(pos >= last.key.size());
    pos -= last.key.size();
    FUZZ_CHECK(text.substr(pos, last.key.size()) == last.key);
    while (pos > 0 && (text[pos - 1] == ' ' || text[pos - 1] == '-'))
        --pos;
    FUZZ_CHECK(pos == 0 || isLineBreak(text[pos - 1]));
    if (last.hasFilter)
        FUZZ_CHECK(value == last.filter);
}

// The order of the search, seen through the path's prefixes: the prefix of
// k steps finds the line where the whole path's step k matched. So step k
// matched the first line after step k-1's line that holds its key (and
// filter), with no line shallower than step k-1's line in between; and a
// step that is not found has no such line before the first shallower one.
void checkSearchOrder(std::string_view text, std::string_view path, const std::vector<Step>& steps,
                      const std::optional<std::string_view>& found)
{
    const std::vector<Line> lines = splitLines(text);
    std::size_t from = 0; // first line the next step may match
    std::size_t depth = 0;
    for (std::size_t k = 0; k < steps.size(); ++k) {
        const std::optional<std::string_view> prefix =
            simlink::findSessionValue(text, path.substr(0, steps[k].end));
        // Where the search for step k must stop: the first line shallower than
        // the line step k-1 matched.
        std::size_t until = from;
        while (until < lines.size() && (k == 0 || lines[until].depth >= depth))
            ++until;
        if (!prefix) {
            for (std::size_t i = from; i < until; ++i)
                FUZZ_CHECK(!lineMatches(text, lines[i], steps[k]));
            FUZZ_CHECK(!found);
            return;
        }
        checkFoundValue(text, steps[k], *prefix);
        const std::size_t at =
            lineOf(lines, static_cast<std::size_t>(prefix->data() - text.data()));
        FUZZ_CHECK(at >= from && at < until);
        FUZZ_CHECK(lineMatches(text, lines[at], steps[k]));
        for (std::size_t i = from; i < at; ++i)
            FUZZ_CHECK(!lineMatches(text, lines[i], steps[k]));
        from = at + 1;
        depth = lines[at].depth;
        if (k + 1 == steps.size()) {
            FUZZ_CHECK(found && found->data() == prefix->data() && found->size() == prefix->size());
        }
    }
}

// copySessionValue into a buffer of exactly size + 1 bytes (so that a write
// beyond it is caught), with a guard pattern to see what was written.
void checkCopy(std::string_view text, const std::string& path,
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

void checkPath(std::string_view text, const std::string& path)
{
    const std::optional<std::string_view> found = simlink::findSessionValue(text, path);
    const std::optional<std::vector<Step>> steps = parseSteps(path);
    if (!steps)
        FUZZ_CHECK(!found);
    else if (steps->size() <= kMaxCheckedSteps)
        checkSearchOrder(text, path, *steps, found);
    else if (found)
        checkFoundValue(text, steps->back(), *found);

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

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t zero = input.find('\0');
    if (zero == std::string_view::npos) {
        for (const char* path : kProgramPaths)
            checkPath(input, path);
        return 0;
    }
    checkPath(input.substr(zero + 1), std::string(input.substr(0, zero)));
    return 0;
}
