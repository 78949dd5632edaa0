/*
 * Builds JSON text by appending to a string the caller owns. Each element goes through key(),
 * which places the comma and, when a name is given, the quoted key; an empty name gives a bare
 * array element or the outermost object. One flag, first, serves nesting of any depth: an opening
 * bracket sets it, and a closing one clears it because the enclosing level then holds at least one
 * element. Pairing the begin and end calls is up to the caller.
 */
#include "race/JsonWriter.h"

#include <charconv>
#include <cmath>

namespace race {

void JsonWriter::key(std::string_view name)
{
    if (!first)
        out += ',';
    first = false;
    // Keys are this code's own names, which need no escaping: appended
    // whole, without the scan that values get.
    if (!name.empty()) {
        out += '"';
        out.append(name);
        out.append("\":", 2);
    }
}

void JsonWriter::string(std::string_view text)
{
    // Runs of plain characters are appended whole: the record's names and
    // keys rarely hold anything to escape.
    out += '"';
    std::size_t plainFrom = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // The unsigned cast keeps bytes from 0x80 up, as in UTF-8 text, on the plain side of the
        // test. Where char is signed they would otherwise be negative, look like control
        // characters and index hex out of range.
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c != '"' && c != '\\')
            continue;
        out.append(text.data() + plainFrom, i - plainFrom);
        plainFrom = i + 1;
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default: {
            static const char hex[] = "0123456789abcdef";
            const char escaped[] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 0xf]};
            out.append(escaped, sizeof escaped);
        }
        }
    }
    out.append(text.data() + plainFrom, text.size() - plainFrom);
    out += '"';
}

void JsonWriter::number(double x, int decimals)
{
    // to_chars would write "inf" or "nan" here, which JSON has no form for.
    if (!std::isfinite(x)) {
        out += "null";
        return;
    }
    // The exact decimal rounding that printf's %.*f gives, without its
    // locale and format parsing.
    char buf[64];
    const std::to_chars_result written =
        std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed, decimals);
    // A value whose digits do not fit buf, such as 1e100 in fixed notation, ends as null.
    if (written.ec != std::errc()) {
        out += "null";
        return;
    }
    auto n = written.ptr - buf;
    // 3.500 becomes 3.5 and 3.000 becomes 3. Without decimals the trimming must not run, or 100
    // would shrink to 1.
    if (decimals > 0) {
        while (n > 0 && buf[n - 1] == '0')
            --n;
        if (n > 0 && buf[n - 1] == '.')
            --n;
    }
    std::string_view text(buf, std::size_t(n));
    // -0.0004 at three decimals is "-0.000", which the trimming leaves as "-0".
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

// Without this overload a string literal would convert to bool in preference to string_view.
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
    char buf[24];
    const std::to_chars_result written = std::to_chars(buf, buf + sizeof buf, n);
    out.append(buf, std::size_t(written.ptr - buf));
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
