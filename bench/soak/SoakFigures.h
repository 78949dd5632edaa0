#pragma once

#include "bench/ProcessProbe.h"

#include <string>

// "near their starting figures": the thread count may differ by `threads`
// and resident memory may grow by the larger of `rssKb` and `rssFraction`.
// Memory is compared with a figure taken after a warm-up: the allocator's
// per-thread arenas grow towards a plateau in the first seconds of load.
struct Tolerance
{
    int threads = 2;
    long rssKb = 16 * 1024;
    double rssFraction = 0.25;
};

// Empty when the figure is near the reference, else what is off.
std::string compareThreads(const ProcessFigures& reference, const ProcessFigures& now,
                           const Tolerance& tolerance = {});
std::string compareMemory(const ProcessFigures& reference, const ProcessFigures& now,
                          const Tolerance& tolerance = {});
