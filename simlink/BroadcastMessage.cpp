/*
 * Packs a broadcast command into the message's two integers.
 */
#include "simlink/BroadcastMessage.h"

namespace simlink {

std::optional<BroadcastParams> packBroadcast(int kind, int arg1, int arg2)
{
    if (kind < 0 || kind > telemetry::LastBroadcastKind)
        return std::nullopt;
    BroadcastParams params;
    // Kind 10 with arg1 2 gives 0x0002000A; arg1 keeps its low 16 bits.
    params.wParam = (static_cast<std::uint32_t>(kind) & 0xFFFFu) |
                    ((static_cast<std::uint32_t>(arg1) & 0xFFFFu) << 16);
    params.lParam = static_cast<std::int32_t>(arg2);
    return params;
}

} // namespace simlink
