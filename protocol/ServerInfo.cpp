#include "protocol/ServerInfo.h"

#include "protocol/CommandCode.h"
#include "protocol/JsonText.h"

#include <string_view>

namespace serverinfo {

const std::vector<std::string>& webSocketKinds()
{
    // The dashboard's message table reads the same kinds; its test holds the
    // two together.
    static const std::vector<std::string> kinds = {
        "get", "subscribe", "unsubscribe", "vars",  "session", "race",
        "macro", "key",     "pit",         "autochat", "input", "info"};
    return kinds;
}

std::string json()
{
    // "v1.01" as the window shows it; the number alone here.
    std::string_view version = VANTOR_VERSION_TEXT;
    if (!version.empty() && version.front() == 'v')
        version.remove_prefix(1);
    std::string out = "{\"program\":\"vantor\",\"version\":";
    json::appendString(out, version);
    out += ",\"protocol\":";
    json::appendNumber(out, static_cast<std::int64_t>(ProtocolVersion));
    out += ",\"codes\":[";
    bool first = true;
    for (const CommandCode served : ServedCodes) {
        if (!first)
            out += ',';
        first = false;
        json::appendNumber(out, static_cast<std::int64_t>(code(served)));
    }
    out += "],\"websocket\":[";
    first = true;
    for (const std::string& kind : webSocketKinds()) {
        if (!first)
            out += ',';
        first = false;
        json::appendString(out, kind);
    }
    out += "]}";
    return out;
}

} // namespace serverinfo
