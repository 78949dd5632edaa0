#pragma once

#include "bench/soak/SoakSettings.h"

// Phase 2: the built vantor, started with its own profile, and vantor-sim
// publishing into the same runtime folder and restarted every few seconds,
// while the clients run in two rounds with a quiet moment between them.
// Prints its figures; true when it passed.
bool runProcessPhase(double seconds, const SoakSettings& settings);
