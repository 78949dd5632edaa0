#pragma once

#include "bench/soak/SoakSettings.h"
#include "bench/soak/SoakTarget.h"

// Phase 1: the target server in this process, stopped and started every
// few seconds from the Qt event loop while the clients run in their own
// threads. Prints its figures; true when it passed.
bool runInProcessPhase(SoakTarget& target, double seconds, const SoakSettings& settings);
