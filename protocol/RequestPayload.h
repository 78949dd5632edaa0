#pragma once

// The payloads of the variable requests, parsed without Qt so that the
// parsers can be fuzzed on their own:
//   names:     "Speed, RPM,Gear"  (blanks around a name ignored, empty names
//              skipped, a name given twice counted once, the first time)
//   subscribe: "HZ;NAMES" with HZ a whole decimal number from 0 to MaxHz
//              (0: every new sample)
//   race subscribe: "HZ" alone, as above (0: every new race record)

#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace request {

constexpr int MaxHz = 1000;

std::vector<std::string> parseNames(std::string_view payload);

// Collects names one at a time as parseNames does: blanks around a name
// dropped, an empty name or one already taken skipped. Each name costs the
// same however many came before (a hash set finds the repeats).
class NameList
{
public:
    void add(std::string_view name);
    std::vector<std::string> take() { return std::move(names); }

private:
    std::vector<std::string> names;
    std::unordered_set<std::string> seen;
};

struct Subscribe
{
    int hz = 0;
    std::vector<std::string> names; // empty: every variable
};

// The request, or the one-line reason it is refused.
struct SubscribeParse
{
    std::optional<Subscribe> request;
    std::string error;
};
SubscribeParse parseSubscribe(std::string_view payload);
// A subscription from its parts, with HZ checked as parseSubscribe checks it.
SubscribeParse subscription(long long hz, std::vector<std::string> names);
// The race record's subscription: HZ alone, no names.
SubscribeParse parseRaceSubscribe(std::string_view payload);

} // namespace request
