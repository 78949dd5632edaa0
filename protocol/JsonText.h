#pragma once

// Compact JSON written piece by piece into a byte string (UTF-8).
// Numbers: floats and doubles as the shortest decimal that reads back as the
// same value (0.1f gives 0.1); NaN and infinities, which JSON cannot carry,
// as null.

#include <cstdint>
#include <string>
#include <string_view>

namespace json {

// A JSON string of UTF-8 text, with quotes, backslashes and control
// characters escaped.
void appendString(std::string& out, std::string_view utf8);
void appendNumber(std::string& out, float value);
void appendNumber(std::string& out, double value);
void appendNumber(std::string& out, std::int64_t value);
void appendNumber(std::string& out, std::uint64_t value);

// {"error":"<reason>"}
std::string error(std::string_view reason);

} // namespace json
