#include "race/JsonWriter.h"

#include <cmath>
#include <cstdio>

namespace race {

void JsonWriter::key(std::string_view name)
{
    if (!first)
        out += ',';
    first = false;
    if (!name.empty()) {
        string(name);
        out += ':';
    }
}

void JsonWriter::string(std::string_view text)
{
    out += '"';
    for (char c : text) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", unsigned(static_cast<unsigned char>(c)));
                out += buf;
            } else {
                out += c;
            }
        }
    }
    out += '"';
}

void JsonWriter::number(double x, int decimals)
{
    if (!std::isfinite(x)) {
        out += "null";
        return;
    }
    char buf[64];
    int n = std::snprintf(buf, sizeof buf, "%.*f", decimals, x);
    if (n <= 0 || n >= int(sizeof buf)) {
        out += "null";
        return;
    }
    if (decimals > 0) {
        while (n > 0 && buf[n - 1] == '0')
            --n;
        if (n > 0 && buf[n - 1] == '.')
            --n;
    }
    std::string_view text(buf, std::size_t(n));
    if (text == "-0")
        text = "0";
    out.append(text);
}

JsonWriter& JsonWriter::beginObject(std::string_view name)
{
    key(name);
    out += '{';
    first = true;
    return *this;
}

JsonWriter& JsonWriter::endObject()
{
    out += '}';
    first = false;
    return *this;
}

JsonWriter& JsonWriter::beginArray(std::string_view name)
{
    key(name);
    out += '[';
    first = true;
    return *this;
}

JsonWriter& JsonWriter::endArray()
{
    out += ']';
    first = false;
    return *this;
}

JsonWriter& JsonWriter::value(std::string_view name, std::string_view text)
{
    key(name);
    string(text);
    return *this;
}

JsonWriter& JsonWriter::value(std::string_view name, const char* text)
{
    return text ? value(name, std::string_view(text)) : null(name);
}

JsonWriter& JsonWriter::value(std::string_view name, bool b)
{
    key(name);
    out += b ? "true" : "false";
    return *this;
}

JsonWriter& JsonWriter::value(std::string_view name, long long n)
{
    key(name);
    out += std::to_string(n);
    return *this;
}

JsonWriter& JsonWriter::value(std::string_view name, double x, int decimals)
{
    key(name);
    number(x, decimals);
    return *this;
}

JsonWriter& JsonWriter::value(std::string_view name, const std::optional<int>& n)
{
    return n ? value(name, static_cast<long long>(*n)) : null(name);
}

JsonWriter& JsonWriter::value(std::string_view name, const std::optional<double>& x, int decimals)
{
    return x ? value(name, *x, decimals) : null(name);
}

JsonWriter& JsonWriter::null(std::string_view name)
{
    key(name);
    out += "null";
    return *this;
}

} // namespace race
