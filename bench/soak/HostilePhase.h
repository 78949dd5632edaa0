#pragma once

#include "bench/soak/SoakSettings.h"

// Phase 3: the vantor program with honest clients beside hostile ones on
// loopback (junk of "@", huge names with line breaks, pipelined requests
// that are never read, WebSocket pings that are never read, request heads
// that trickle in, a crowd of connections). Passes when the honest clients
// lose nothing, their answers stay within the stated latency bound, and the
// program's memory returns once the hostile clients are gone.
bool runHostilePhase(const SoakSettings& settings);
