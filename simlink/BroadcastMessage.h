#pragma once

// The simulator's command message: registered under
// telemetry::BroadcastMessageName, posted to every top-level window.

#include "telemetry/SdkNames.h"

#include <cstdint>
#include <optional>

namespace simlink {

struct BroadcastParams
{
    std::uint32_t wParam = 0; // kind in the low 16 bits, first argument in the high
    std::int32_t lParam = 0;  // second argument
};

// The message parameters for a command, nothing for a kind outside 0 to 13.
std::optional<BroadcastParams> packBroadcast(int kind, int arg1, int arg2);

} // namespace simlink
