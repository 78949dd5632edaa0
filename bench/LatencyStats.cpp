/*
 * Turns collected nanosecond samples and per-round figures into the numbers the reports print.
 * Samples are sorted in place on the first percentile query and the order is kept for later ones,
 * so even a const query may change the object and must not run on it from two threads at once.
 */
#include "bench/LatencyStats.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

void LatencyStats::merge(const LatencyStats& other)
{
    samples.insert(samples.end(), other.samples.begin(), other.samples.end());
    // The appended samples may break the order, so the next percentile has to sort again.
    sorted = false;
}

std::int64_t LatencyStats::percentile(double p) const
{
    if (samples.empty())
        return 0;
    if (!sorted) {
        std::sort(samples.begin(), samples.end());
        sorted = true;
    }
    const double clamped = std::clamp(p, 0.0, 100.0);
    // Nearest rank: the smallest sample with at least p% of samples at or below it.
    auto rank = static_cast<std::size_t>(std::ceil(clamped / 100.0 * samples.size()));
    // p = 0 gives rank 0, which is raised to 1, the smallest sample. With 10 samples, p = 95 gives
    // 9.5, rounded up to rank 10, index 9.
    rank = std::clamp<std::size_t>(rank, 1, samples.size());
    return samples[rank - 1];
}

std::int64_t LatencyStats::max() const
{
    if (samples.empty())
        return 0;
    return sorted ? samples.back() : *std::max_element(samples.begin(), samples.end());
}

RoundSpread spreadOf(std::vector<double> values)
{
    RoundSpread spread;
    spread.rounds = values.size();
    if (values.empty())
        return spread;
    std::sort(values.begin(), values.end());
    // With four values mid is 2, so the median averages indexes 1 and 2.
    const std::size_t mid = values.size() / 2;
    spread.median = values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
    spread.low = values.front();
    spread.high = values.back();
    return spread;
}

std::string formatDuration(std::int64_t ns)
{
    char text[32];
    if (ns < 1000)
        std::snprintf(text, sizeof text, "%lldns", static_cast<long long>(ns));
    else if (ns < 1000000)
        std::snprintf(text, sizeof text, "%.1fus", ns / 1e3);
    else if (ns < 1000000000)
        std::snprintf(text, sizeof text, "%.2fms", ns / 1e6);
    else
        std::snprintf(text, sizeof text, "%.2fs", ns / 1e9);
    return text;
}
