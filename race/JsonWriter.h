#pragma once

// A small writer of JSON text for the race record: objects, arrays, strings
// (escaped), numbers with a fixed number of decimals (trailing zeros cut;
// NaN and infinities written as null) and null for unknown values. Keys are
// the caller's own plain names: they are written unescaped.

#include <optional>
#include <string>
#include <string_view>

namespace race {

class JsonWriter
{
public:
    explicit JsonWriter(std::string& out) : out(out) {}

    JsonWriter& beginObject(std::string_view key = {});
    JsonWriter& endObject();
    JsonWriter& beginArray(std::string_view key);
    JsonWriter& endArray();

    JsonWriter& value(std::string_view key, std::string_view text);
    JsonWriter& value(std::string_view key, const char* text); // null pointer: null
    JsonWriter& value(std::string_view key, bool b);
    JsonWriter& value(std::string_view key, long long n);
    JsonWriter& value(std::string_view key, int n) { return value(key, static_cast<long long>(n)); }
    JsonWriter& value(std::string_view key, double x, int decimals);
    JsonWriter& value(std::string_view key, const std::optional<int>& n);
    JsonWriter& value(std::string_view key, const std::optional<double>& x, int decimals);
    JsonWriter& null(std::string_view key);

private:
    void key(std::string_view name);
    void string(std::string_view text);
    void number(double x, int decimals);

    std::string& out;
    bool first = true;
};

} // namespace race
