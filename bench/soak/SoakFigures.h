#pragma once

#include "ProcessProbe.h"

#include <string>

// "near their starting figures": the thread count may differ by `threads`
// and resident memory may grow by the larger of `rssKb` and `rssFraction`.
struct Tolerance
{
    int threads = 2;
    long rssKb = 16 * 1024;
    double rssFraction = 0.25;
};

// Empty when `now` is near `reference`, else what is off.
std::string compareFigures(const ProcessFigures& reference, const ProcessFigures& now,
                           const Tolerance& tolerance = {});
