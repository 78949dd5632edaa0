#pragma once

#include <cstddef>

namespace platform {

// How much freed memory the allocator may keep for later instead of giving
// it back to the system. With glibc each thread allocates from an arena of
// its own (up to eight per core), and by default what an arena keeps at its
// top grows with the largest block freed so far, up to 64 MiB a heap: after
// clients sent a few megabytes, every connection thread's arena kept
// megabytes at its top, which malloc_trim() does not return either (of the
// tops it returns the main heap's only). Elsewhere these do nothing.
constexpr std::size_t MmapThresholdBytes = 256 * 1024; // larger blocks: pages of their own
constexpr std::size_t TrimThresholdBytes = 256 * 1024; // free at a heap's top beyond this goes back

// Sets the two fixed thresholds above. Once, early in main(), before other
// threads start.
void boundFreeMemoryKept();

// Gives the free pages inside every heap back to the system, also those of
// threads that have ended and those below blocks still in use. Any thread;
// it briefly locks each heap in turn.
void returnFreeMemory();

} // namespace platform
