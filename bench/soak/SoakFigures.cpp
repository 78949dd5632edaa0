/*
 * Judges a later process snapshot against a reference and words the problem for the caller; an
 * invalid snapshot on either side counts as a problem too.
 */
#include "bench/soak/SoakFigures.h"

#include <algorithm>
#include <cstdio>

std::string compareThreads(const ProcessFigures& reference, const ProcessFigures& now,
                           const Tolerance& tolerance)
{
    if (!reference.valid() || !now.valid())
        return "figures unavailable";
    // Only growth is reported: with the default tolerance of 2, a start at 10 threads passes up to
    // 12.
    if (now.threads <= reference.threads + tolerance.threads)
        return {};
    char text[96];
    std::snprintf(text, sizeof text, "%d threads where %d were at the start", now.threads,
                  reference.threads);
    return text;
}

std::string compareMemory(const ProcessFigures& reference, const ProcessFigures& now,
                          const Tolerance& tolerance)
{
    if (!reference.valid() || !now.valid())
        return "figures unavailable";
    // With the defaults, a 40 MiB start may grow by 16 MiB, as a quarter is only 10; a 100 MiB
    // start may grow by 25.
    const long allowed =
        std::max(tolerance.rssKb, static_cast<long>(reference.rssKb * tolerance.rssFraction));
    if (now.rssKb <= reference.rssKb + allowed)
        return {};
    char text[160];
    std::snprintf(text, sizeof text,
                  "resident memory %.1f MiB where it was %.1f MiB (%.1f MiB allowed growth)",
                  now.rssKb / 1024.0, reference.rssKb / 1024.0, allowed / 1024.0);
    return text;
}
