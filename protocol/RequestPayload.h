#pragma once

// The payloads of the variable requests, parsed without Qt so that the
// parsers can be fuzzed on their own:
//   names:     "Speed, RPM,Gear"  (blanks around a name ignored, empty names
//              skipped, a name given twice counted once, the first time)
//   subscribe: "HZ;NAMES" with HZ a whole decimal number from 0 to MaxHz
//              (0: every new sample)

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace request {

constexpr int MaxHz = 1000;

std::vector<std::string> parseNames(std::string_view payload);
// Adds one name to a list as parseNames does: blanks around it dropped, an
// empty name or one already in the list skipped.
void addName(std::vector<std::string>& names, std::string_view name);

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

} // namespace request
