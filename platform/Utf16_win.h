#pragma once

#include <optional>
#include <string>

namespace platform {

// The UTF-16 form of a UTF-8 text, or nothing when it is no valid UTF-8.
std::optional<std::wstring> utf8ToUtf16(const std::string& utf8);

} // namespace platform
