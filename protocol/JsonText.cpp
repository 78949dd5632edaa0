/*
 * Appends JSON pieces to the caller's string; commas, colons and brackets between them are the
 * caller's task, as error() shows.
 */
#include "protocol/JsonText.h"

#include <charconv>
#include <cmath>

namespace json {
namespace {
template <typename T> void appendChars(std::string& out, T value)
{
    // 64 characters hold the longest shortest-form double and any 64-bit integer, so the
    // conversion cannot run out of room.
    char buffer[64];
    const std::to_chars_result result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

template <typename Real> void appendReal(std::string& out, Real value)
{
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    appendChars(out, value);
}
} // namespace

void appendString(std::string& out, std::string_view utf8)
{
    static const char hex[] = "0123456789abcdef";
    out += '"';
    for (const char c : utf8) {
        // Where char is signed, UTF-8 bytes from 0x80 up are negative and would pass as control
        // characters without this cast.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20) {
            switch (c) {
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                out += "\\u00";
                out += hex[byte >> 4];
                out += hex[byte & 0xF];
            }
        } else {
            out += c;
        }
    }
    out += '"';
}

// Kept apart from the double overload: widened to double, 0.1f would be written as
// 0.10000000149011612.
void appendNumber(std::string& out, float value)
{
    appendReal(out, value);
}

void appendNumber(std::string& out, double value)
{
    appendReal(out, value);
}

void appendNumber(std::string& out, std::int64_t value)
{
    appendChars(out, value);
}

void appendNumber(std::string& out, std::uint64_t value)
{
    appendChars(out, value);
}

std::string error(std::string_view reason)
{
    std::string out = "{\"error\":";
    appendString(out, reason);
    out += '}';
    return out;
}

} // namespace json
