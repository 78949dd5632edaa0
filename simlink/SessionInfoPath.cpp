/*
 * Finds a value in indented text in one forward pass. The path is split into steps first; each
 * line is then tested against the current step alone, and a match moves on to the next step, so
 * earlier lines are not revisited. The result is a view into the caller's text and is valid only
 * as long as that text; copySessionValue makes a zero-terminated copy of it.
 */
#include "simlink/SessionInfoPath.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

namespace simlink {
namespace {

struct PathStep
{
    std::string_view key; // including its colon
    std::optional<std::string_view> filter;
};

// "SessionNum:{1}SessionType:" gives two steps: key "SessionNum:" with filter "1", then key
// "SessionType:" without one.
std::optional<std::vector<PathStep>> parsePath(std::string_view path)
{
    std::vector<PathStep> steps;
    std::size_t pos = 0;
    while (pos < path.size()) {
        const std::size_t colon = path.find(':', pos);
        if (colon == std::string_view::npos || colon == pos)
            return std::nullopt;
        PathStep step;
        step.key = path.substr(pos, colon + 1 - pos);
        pos = colon + 1;
        if (pos < path.size() && path[pos] == '{') {
            const std::size_t close = path.find('}', pos);
            if (close == std::string_view::npos)
                return std::nullopt;
            // "{}" gives an empty filter, which is not the same as none: it matches only a line
            // without a value.
            step.filter = path.substr(pos + 1, close - pos - 1);
            pos = close + 1;
        }
        steps.push_back(step);
    }
    if (steps.empty())
        return std::nullopt;
    return steps;
}

bool isLineBreak(char c)
{
    return c == '\r' || c == '\n';
}

} // namespace

std::optional<std::string_view> findSessionValue(std::string_view text, std::string_view path)
{
    const std::optional<std::vector<PathStep>> steps = parsePath(path);
    if (!steps)
        return std::nullopt;

    std::size_t step = 0;
    std::size_t matchedDepth = 0;
    bool matchedAny = false;
    std::size_t pos = 0;
    while (pos < text.size()) {
        if (isLineBreak(text[pos])) {
            ++pos;
            continue;
        }
        std::size_t end = pos;
        while (end < text.size() && !isLineBreak(text[end]))
            ++end;
        const std::string_view line = text.substr(pos, end - pos);
        pos = end;

        std::size_t depth = 0;
        while (depth < line.size() && (line[depth] == ' ' || line[depth] == '-'))
            ++depth;
        // Equal depth goes on, so siblings are found: " - SessionNum: 1" and "   SessionType:
        // Race" both have depth 3.
        if (matchedAny && depth < matchedDepth)
            return std::nullopt;

        const PathStep& want = (*steps)[step];
        const std::string_view content = line.substr(depth);
        // The colon is part of the key, so "SessionNum:" does not match a line starting
        // "SessionNumber:".
        if (content.substr(0, want.key.size()) != want.key)
            continue;
        std::string_view value = content.substr(want.key.size());
        std::size_t blanks = 0;
        while (blanks < value.size() && value[blanks] == ' ')
            ++blanks;
        value.remove_prefix(blanks);
        // The right key with another value leaves the step and the depth as they were, so the next
        // list entry is tried.
        if (want.filter && value != *want.filter)
            continue;

        matchedAny = true;
        matchedDepth = depth;
        if (++step == steps->size())
            return value;
    }
    return std::nullopt;
}

int copySessionValue(std::string_view text, std::string_view path, char* buffer, int size)
{
    if (buffer == nullptr || size < 0)
        return 0;
    // Written even when size is 0, so buffer needs size + 1 bytes.
    buffer[0] = '\0';
    const std::optional<std::string_view> value = findSessionValue(text, path);
    if (!value)
        return 0;
    if (value->size() > static_cast<std::size_t>(size)) {
        // Capped so that the length fits an int before it is negated; 12 bytes for a size of 8
        // return -12.
        constexpr std::size_t largest = static_cast<std::size_t>(std::numeric_limits<int>::max());
        return -static_cast<int>(std::min(value->size(), largest));
    }
    std::memcpy(buffer, value->data(), value->size());
    buffer[value->size()] = '\0';
    return 1;
}

} // namespace simlink
