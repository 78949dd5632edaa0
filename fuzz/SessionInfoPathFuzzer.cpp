// The session-info path lookup on random texts and random paths.
//
// Input: the path, a zero byte, then the session-info text (a path reaches
// the link as a zero-terminated string, so it never holds a zero byte; the
// text may). Without a zero byte the whole input is the text and the path is
// one of the program's own queries.
//
// Checked: the 1 / 0 / minus-length result of copySessionValue for buffer
// sizes around the value's length, the zero terminator, that nothing is
// written past size + 1 bytes, and that a value found is a line's tail right
// after the path's last key and the blanks that follow it.

#include "FuzzCheck.h"
#include "SessionInfoPath.h"

#include <algorithm>
#include <cstring>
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

bool isLineBreak(char c)
{
    return c == '\r' || c == '\n';
}

// The last key of a path (with its colon) and the filter written after it.
struct LastStep
{
    std::string_view key;
    bool hasFilter = false;
    std::string_view filter;
};

// Read forward as the path grammar goes: a key up to its colon, then
// optionally "{" filter "}". Only used on paths that were found.
LastStep lastStep(std::string_view path)
{
    LastStep step;
    std::size_t pos = 0;
    while (pos < path.size()) {
        const std::size_t colon = path.find(':', pos);
        if (colon == std::string_view::npos)
            return {};
        step = LastStep();
        step.key = path.substr(pos, colon + 1 - pos);
        pos = colon + 1;
        if (pos < path.size() && path[pos] == '{') {
            const std::size_t close = path.find('}', pos);
            if (close == std::string_view::npos)
                return {};
            step.hasFilter = true;
            step.filter = path.substr(pos + 1, close - pos - 1);
            pos = close + 1;
        }
    }
    return step;
}

void checkFoundValue(std::string_view text, std::string_view path, std::string_view value)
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
    const LastStep step = lastStep(path);
    FUZZ_CHECK(!step.key.empty());
    std::size_t pos = begin;
    while (pos > 0 && text[pos - 1] == ' ')
        --pos;
    FUZZ_CHECK(pos >= step.key.size());
    pos -= step.key.size();
    FUZZ_CHECK(text.substr(pos, step.key.size()) == step.key);
    while (pos > 0 && (text[pos - 1] == ' ' || text[pos - 1] == '-'))
        --pos;
    FUZZ_CHECK(pos == 0 || isLineBreak(text[pos - 1]));
    if (step.hasFilter)
        FUZZ_CHECK(value == step.filter);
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
    if (found)
        checkFoundValue(text, path, *found);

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
