/*
 * Turns the simulator's session text into a SessionInfo and looks up sessions, drivers and results
 * in it. parseSessionInfo() first has normaliseSessionYaml() convert the text to UTF-8, blank
 * control characters and quote values that YAML would misread, then loads it and lets readInfo()
 * walk the tree. The readers reach nodes through at(), so a missing branch ends in fallbacks and
 * not in an exception. The normalising has to come before the load, since one misread value can
 * make the whole text fail. The driver lookup depends on the sort at the end of readInfo().
 */
#include "race/SessionParser.h"

#include <charconv>
#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <cstring>

namespace race {
namespace {

// ---- Encoding -------------------------------------------------------------

bool isValidUtf8(std::string_view s)
{
    // Steps from lead byte to lead byte. A Latin-1 "ü" (0xFC) fails as a lead byte, and an "é"
    // (0xE9) before a plain letter fails because no continuation byte follows.
    std::size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        int extra = 0;
        if (c < 0x80)
            extra = 0;
        else if (c >= 0xC2 && c <= 0xDF)
            extra = 1;
        else if (c >= 0xE0 && c <= 0xEF)
            extra = 2;
        else if (c >= 0xF0 && c <= 0xF4)
            extra = 3;
        else
            return false;
        // The last byte of the sequence sits at i + extra and must lie inside the text; this keeps
        // the loop below from reading past the end.
        if (extra > 0 && i + extra >= s.size())
            return false;
        for (int k = 1; k <= extra; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80)
                return false;
        i += std::size_t(extra) + 1;
    }
    return true;
}

// Writes one to three bytes, enough for codes up to 0xFFFF, which covers all that toUtf8() passes
// in. 0xFC becomes 0xC3 0xBC: the top bits 3 go into the first byte, the low six bits 0x3C into
// the second.
void appendUtf8(std::string& out, unsigned code)
{
    if (code < 0x80) {
        out += char(code);
    } else if (code < 0x800) {
        out += char(0xC0 | (code >> 6));
        out += char(0x80 | (code & 0x3F));
    } else {
        out += char(0xE0 | (code >> 12));
        out += char(0x80 | ((code >> 6) & 0x3F));
        out += char(0x80 | (code & 0x3F));
    }
}

// Windows-1252's 0x80-0x9F; the rest of its upper half is Latin-1.
constexpr unsigned short Cp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// The choice is made for the whole text: if it is valid UTF-8, plain ASCII included, it is copied
// as it is, otherwise every byte from 0x80 up is converted as a character of its own.
std::string toUtf8(std::string_view s)
{
    if (isValidUtf8(s))
        return std::string(s);
    std::string out;
    out.reserve(s.size() + s.size() / 8);
    for (char ch : s) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x80)
            out += ch;
        else if (c < 0xA0)
            appendUtf8(out, Cp1252High[c - 0x80]);
        else
            appendUtf8(out, c);
    }
    return out;
}

// ---- Quoting values YAML would misread ------------------------------------

bool isKeyChar(char c)
{
    // The cast is needed because isalnum() is undefined for the negative values a signed char can
    // hold.
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

// Says whether YAML would read v unquoted as the same text. v must not be empty, since front() is
// called at once; appendLine() tests that first. A driver called "Null" has to be quoted, or
// text() would find no scalar and return an empty name.
bool plainIsSafe(std::string_view v)
{
    static constexpr std::string_view Indicators = ",[]{}#&*!|>'\"%@`";
    const char first = v.front();
    if (Indicators.find(first) != std::string_view::npos)
        return false;
    // "-", "?" and ":" start a plain value only when a non-space follows.
    if ((first == '-' || first == '?' || first == ':') && (v.size() == 1 || v[1] == ' '))
        return false;
    // ": " or a final colon would read as a nested key, and " #" would start a comment and cut the
    // value short: "Team #7" would become "Team".
    if (v.find(": ") != std::string_view::npos || v.find(" #") != std::string_view::npos ||
        v.back() == ':' || v.find('\t') != std::string_view::npos)
        return false;
    // Words YAML reads as "no value".
    return v != "~" && v != "null" && v != "Null" && v != "NULL";
}

// A double-quoted value the simulator wrote itself ("CarNumber: "12"").
bool isSimpleDoubleQuoted(std::string_view v)
{
    return v.size() >= 2 && v.front() == '"' && v.back() == '"' &&
           v.substr(1, v.size() - 2).find_first_of("\"\\") == std::string_view::npos;
}

void appendLine(std::string& out, std::string_view line)
{
    // The offset of the value: after "<indent>[- ]Key:" and one space.
    std::size_t i = 0;
    while (i < line.size() && line[i] == ' ')
        ++i;
    // A list item's first key follows its dash, as in "- CarIdx: 0", so the marker is skipped
    // before the key is measured.
    if (i + 1 < line.size() && line[i] == '-' && line[i + 1] == ' ')
        i += 2;
    const std::size_t keyStart = i;
    while (i < line.size() && isKeyChar(line[i]))
        ++i;
    // Lines without "Key: value" pass through unchanged. "Drivers:" is one of them: the colon is
    // its last character, so there is no value to quote.
    if (i == keyStart || i + 1 >= line.size() || line[i] != ':' || line[i + 1] != ' ') {
        out.append(line);
        return;
    }
    const std::size_t valueStart = i + 2;
    std::string_view value = line.substr(valueStart);
    // The spaces around the value are trimmed for the decision and the quoted form; a line that
    // needs no quotes is copied with its spaces.
    while (!value.empty() && value.back() == ' ')
        value.remove_suffix(1);
    while (!value.empty() && value.front() == ' ')
        value.remove_prefix(1);
    if (value.empty() || isSimpleDoubleQuoted(value) || plainIsSafe(value)) {
        out.append(line);
        return;
    }
    // Indent, dash and key are copied unchanged, because the indent carries the nesting. Inside
    // single quotes only the quote itself needs escaping, by doubling: @O'Neil becomes '@O''Neil'.
    out.append(line.substr(0, valueStart));
    out += '\'';
    for (char c : value) {
        if (c == '\'')
            out += '\'';
        out += c;
    }
    out += '\'';
}

// ---- Reading nodes --------------------------------------------------------

// The value under key, or an empty node: never the invalid node yaml-cpp
// hands out for a missing key, which throws when asked for a child.
YAML::Node at(const YAML::Node& node, const char* key)
{
    // An empty node is not a map either, so calls can be nested and a gap at any level gives an
    // empty node at the end.
    if (!node || !node.IsMap())
        return YAML::Node();
    const YAML::Node child = node[key];
    return child ? child : YAML::Node();
}

// Lists, maps and empty nodes all give an empty string, which the number readers below take as no
// value.
std::string text(const YAML::Node& node)
{
    return node && node.IsScalar() ? node.Scalar() : std::string();
}

// The number a value starts with ("5.41 km" -> 5.41); null for none. Read
// with a decimal point whatever the C locale says (strtod would stop at the
// point under a locale with a decimal comma).
std::optional<double> number(const YAML::Node& node)
{
    const std::string s = text(node);
    const char* first = s.data();
    const char* last = s.data() + s.size();
    while (first != last && (*first == ' ' || *first == '\t'))
        ++first;
    // from_chars() does not accept a leading plus sign, so it is stepped over here.
    if (first != last && *first == '+')
        ++first;
    double v = 0.0;
    // Reading stops at the first character that does not belong to the number, which leaves a unit
    // behind. A word such as "unlimited" gives an error and so null.
    const auto read = std::from_chars(first, last, v);
    if (read.ec != std::errc() || read.ptr == first)
        return std::nullopt;
    return v;
}

// The fallback is returned for a missing value as well as for text that does not start with a
// number.
int integer(const YAML::Node& node, int fallback = 0)
{
    const std::string s = text(node);
    if (s.empty())
        return fallback;
    char* end = nullptr;
    // Hexadecimal values (colours) are read with their prefix.
    const long v = std::strtol(s.c_str(), &end, 0);
    return end == s.c_str() ? fallback : int(v);
}

// The last space decides, so "5.41 km" gives "km" and a bare "5.41" gives an empty unit.
std::string unit(const YAML::Node& node)
{
    const std::string s = text(node);
    const auto space = s.rfind(' ');
    return space == std::string::npos ? std::string() : s.substr(space + 1);
}

// "5.41 km" gives 5410 and "3.36 mi" about 5407.4. A missing or unknown unit is taken as
// kilometres.
std::optional<double> lengthInMetres(const YAML::Node& node)
{
    const auto v = number(node);
    if (!v)
        return std::nullopt;
    const std::string u = unit(node);
    if (u == "km")
        return *v * 1000.0;
    if (u == "mi")
        return *v * 1609.344;
    if (u == "m")
        return *v;
    return *v * 1000.0; // the simulator writes km
}

// Zero and negative values stand for "none" in the fields read through this, so a lap time of -1
// becomes null and does not pass for a very fast lap.
std::optional<double> positive(std::optional<double> v)
{
    return v && *v > 0.0 ? v : std::nullopt;
}

std::string colour(const YAML::Node& node)
{
    const std::string s = text(node);
    if (s.empty())
        return {};
    char* end = nullptr;
    const unsigned long v = std::strtoul(s.c_str(), &end, 0);
    // The upper limit also keeps the text to "#" and six digits, which with the final zero fills
    // buf exactly. 0xff is padded to "#0000ff"; a negative number wraps to a huge one and is
    // refused.
    if (end == s.c_str() || v > 0xFFFFFF)
        return {};
    char buf[8];
    std::snprintf(buf, sizeof buf, "#%06lx", v);
    return buf;
}

SessionDef readSession(const YAML::Node& s)
{
    SessionDef d;
    d.num = integer(at(s, "SessionNum"));
    d.type = text(at(s, "SessionType"));
    d.name = text(at(s, "SessionName"));
    // A text without a number leaves laps null, which means unlimited.
    if (const auto laps = number(at(s, "SessionLaps")))
        d.laps = int(*laps);
    d.timeSec = number(at(s, "SessionTime"));
    const YAML::Node results = at(s, "ResultsPositions");
    if (results && results.IsSequence()) {
        for (const YAML::Node& r : results) {
            ResultPosition p;
            p.carIdx = integer(at(r, "CarIdx"), -1);
            p.position = integer(at(r, "Position"));
            // The text's 0 becomes 1; a missing class position becomes -1 + 1 = 0 and so is not
            // mistaken for first place.
            p.classPosition = integer(at(r, "ClassPosition"), -1) + 1;
            p.lapsComplete = integer(at(r, "LapsComplete"));
            p.fastestTime = positive(number(at(r, "FastestTime")));
            p.lastTime = positive(number(at(r, "LastTime")));
            // An entry without a car index cannot be matched by result(), so it is dropped.
            if (p.carIdx >= 0)
                d.results.push_back(p);
        }
    }
    return d;
}

Driver readDriver(const YAML::Node& n)
{
    Driver d;
    d.carIdx = integer(at(n, "CarIdx"), -1);
    d.name = text(at(n, "UserName"));
    d.abbrev = text(at(n, "AbbrevName"));
    // Kept as text, so that a number such as "007" does not lose its zeros.
    d.number = text(at(n, "CarNumber"));
    d.classId = integer(at(n, "CarClassID"));
    d.className = text(at(n, "CarClassShortName"));
    d.classColor = colour(at(n, "CarClassColor"));
    d.classEstLapTime = positive(number(at(n, "CarClassEstLapTime")));
    d.team = text(at(n, "TeamName"));
    if (at(n, "IRating"))
        d.iRating = integer(at(n, "IRating"));
    d.licence = text(at(n, "LicString"));
    d.paceCar = integer(at(n, "CarIsPaceCar")) != 0;
    d.spectator = integer(at(n, "IsSpectator")) != 0;
    return d;
}

std::shared_ptr<SessionInfo> readInfo(const YAML::Node& root)
{
    auto info = std::make_shared<SessionInfo>();
    const YAML::Node weekend = at(root, "WeekendInfo");
    info->track.name = text(at(weekend, "TrackDisplayName"));
    if (info->track.name.empty())
        info->track.name = text(at(weekend, "TrackName"));
    info->track.lengthM = lengthInMetres(at(weekend, "TrackLength"));

    const YAML::Node sessions = at(at(root, "SessionInfo"), "Sessions");
    if (sessions && sessions.IsSequence())
        for (const YAML::Node& s : sessions)
            info->sessions.push_back(readSession(s));

    const YAML::Node drivers = at(root, "DriverInfo");
    info->playerCarIdx = integer(at(drivers, "DriverCarIdx"), -1);
    const auto maxLitres = positive(number(at(drivers, "DriverCarFuelMaxLtr")));
    const auto maxShare = positive(number(at(drivers, "DriverCarMaxFuelPct")));
    // The tank size is scaled by the share allowed: 100 litres at 0.5 give 50. Without a usable
    // share the full size counts, and a share above 1 is capped.
    if (maxLitres)
        info->tankCapacity = *maxLitres * (maxShare ? std::min(1.0, *maxShare) : 1.0);
    info->estLapTime = positive(number(at(drivers, "DriverCarEstLapTime")));
    const YAML::Node list = at(drivers, "Drivers");
    if (list && list.IsSequence())
        for (const YAML::Node& n : list) {
            Driver d = readDriver(n);
            if (d.carIdx >= 0)
                info->drivers.push_back(std::move(d));
        }
    // SessionInfo::driver() searches by halves and needs this order. The sort is stable, so of two
    // drivers with the same index the one listed first in the text is found.
    std::stable_sort(info->drivers.begin(), info->drivers.end(),
                     [](const Driver& a, const Driver& b) { return a.carIdx < b.carIdx; });
    return info;
}

} // namespace

// The first match wins. The pointer leads into the results vector and is good only while that
// vector lives unchanged.
const ResultPosition* SessionDef::result(int carIdx) const
{
    for (const ResultPosition& r : results)
        if (r.carIdx == carIdx)
            return &r;
    return nullptr;
}

const SessionDef* SessionInfo::session(int num) const
{
    for (const SessionDef& s : sessions)
        if (s.num == num)
            return &s;
    return nullptr;
}

const Driver* SessionInfo::driver(int carIdx) const
{
    const auto it = std::lower_bound(drivers.begin(), drivers.end(), carIdx,
                                     [](const Driver& d, int idx) { return d.carIdx < idx; });
    // lower_bound() gives the first driver whose index is not below carIdx, which may be a higher
    // one, so equality is tested too.
    return it != drivers.end() && it->carIdx == carIdx ? &*it : nullptr;
}

std::string normaliseSessionYaml(std::string_view raw)
{
    std::string utf8 = toUtf8(raw);
    // Each control byte is replaced by one space. Bytes of multi-byte characters are all 0x80 or
    // higher, so none of them is hit.
    for (char& c : utf8) {
        const auto u = static_cast<unsigned char>(c);
        if ((u < 0x20 && c != '\n' && c != '\r') || u == 0x7F)
            c = ' ';
    }
    std::string out;
    out.reserve(utf8.size() + 256);
    std::string_view rest(utf8);
    while (!rest.empty()) {
        const std::size_t eol = rest.find('\n');
        std::string_view line = rest.substr(0, eol);
        // The carriage return is taken off before the value is examined, or it would count as part
        // of it; the output has plain line feeds.
        const bool cr = !line.empty() && line.back() == '\r';
        if (cr)
            line.remove_suffix(1);
        appendLine(out, line);
        if (eol == std::string_view::npos)
            break;
        // One line feed goes out for each one read, so line numbers in a YAML error also fit the
        // raw text.
        out += '\n';
        rest.remove_prefix(eol + 1);
    }
    return out;
}

// Returns null on failure and puts the reason in why if the caller passed one; on success why is
// left as it was.
std::shared_ptr<const SessionInfo> parseSessionInfo(std::string_view text, std::string* why)
{
    try {
        const YAML::Node root = YAML::Load(normaliseSessionYaml(text));
        // An empty text loads without an exception but gives an empty node, so it is turned away
        // here.
        if (!root.IsMap()) {
            if (why)
                *why = "the session text is no YAML mapping";
            return nullptr;
        }
        return readInfo(root);
    } catch (const YAML::Exception& e) {
        // yaml-cpp counts lines from 0, hence the 1 added for the reader.
        if (why)
            *why = "line " + std::to_string(e.mark.line + 1) + ": " + e.msg;
        return nullptr;
    }
}

} // namespace race
