/*
 * Parses the text of name lists and subscriptions into owned strings and a checked rate. Both
 * subscribe parsers read the digits themselves and leave the range check to subscription, so a bad
 * rate gets the same error from either. Failure is reported in the result, with request left
 * empty.
 */
#include "protocol/RequestPayload.h"

#include <algorithm>

namespace request {
namespace {
bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && isBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back()))
        text.remove_suffix(1);
    return text;
}
} // namespace

// The set decides whether a name is new, and the vector keeps the order of first appearance.
void NameList::add(std::string_view name)
{
    name = trimmed(name);
    if (!name.empty() && seen.emplace(name).second)
        names.emplace_back(name);
}

// "Speed, RPM,,Speed" gives Speed and RPM. An empty payload gives an empty list.
std::vector<std::string> parseNames(std::string_view payload)
{
    NameList names;
    for (;;) {
        const std::size_t comma = payload.find(',');
        names.add(payload.substr(0, comma));
        if (comma == std::string_view::npos)
            return names.take();
        payload.remove_prefix(comma + 1);
    }
}

SubscribeParse parseSubscribe(std::string_view payload)
{
    SubscribeParse result;
    const std::size_t semicolon = payload.find(';');
    if (semicolon == std::string_view::npos) {
        result.error = "expected HZ;NAMES";
        return result;
    }
    const std::string_view hzText = trimmed(payload.substr(0, semicolon));
    // At most four digits keeps std::stoi within int: 9999 converts and is then refused by range.
    // The -1 leads to that same range error.
    if (hzText.empty() || hzText.size() > 4 ||
        !std::all_of(hzText.begin(), hzText.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return subscription(-1, {});
    return subscription(std::stoi(std::string(hzText)), parseNames(payload.substr(semicolon + 1)));
}

SubscribeParse parseRaceSubscribe(std::string_view payload)
{
    const std::string_view hzText = trimmed(payload);
    if (hzText.empty() || hzText.size() > 4 ||
        !std::all_of(hzText.begin(), hzText.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return subscription(-1, {});
    return subscription(std::stoi(std::string(hzText)), {});
}

// Takes long long so that the range is checked before narrowing to int.
SubscribeParse subscription(long long hz, std::vector<std::string> names)
{
    SubscribeParse result;
    if (hz < 0 || hz > MaxHz)
        result.error = "HZ must be a whole number from 0 to " + std::to_string(MaxHz);
    else
        result.request = Subscribe{static_cast<int>(hz), std::move(names)};
    return result;
}

} // namespace request
