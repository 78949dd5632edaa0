#pragma once

// Reads the simulator's session text (YAML) into a SessionInfo with
// yaml-cpp. The simulator writes names as they were typed: a value may
// start with a character YAML reserves (",", "*", "&", "!", "%", "@", a
// quote...), hold ": " or " #", or be Windows-1252 rather than UTF-8.
// normaliseSessionYaml() turns such a text into YAML that means what the
// simulator meant; parseSessionInfo() applies it first.

#include "race/SessionInfo.h"

#include <memory>
#include <string>
#include <string_view>

namespace race {

// UTF-8 (Windows-1252 bytes converted when the text is no valid UTF-8),
// control characters replaced by spaces, and every value of a "Key: value"
// line that YAML would misread put in single quotes.
std::string normaliseSessionYaml(std::string_view text);

// Null when the text is no YAML mapping even after normalising; then `why`
// gets one line saying where and why.
std::shared_ptr<const SessionInfo> parseSessionInfo(std::string_view text,
                                                    std::string* why = nullptr);

} // namespace race
