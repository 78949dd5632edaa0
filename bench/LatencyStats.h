#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Latency samples of one measurement, in nanoseconds, and the figures the
// reports print. Percentiles are taken from the sorted samples (nearest rank).
class LatencyStats
{
public:
    void add(std::int64_t nanoseconds) { samples.push_back(nanoseconds); }
    void merge(const LatencyStats& other);
    void reserve(std::size_t n) { samples.reserve(n); }

    std::size_t count() const { return samples.size(); }
    // p in [0, 100]; 0 when there are no samples.
    std::int64_t percentile(double p) const;
    std::int64_t median() const { return percentile(50.0); }
    std::int64_t max() const;

private:
    mutable std::vector<std::int64_t> samples;
    mutable bool sorted = false;
};

// A figure taken in several rounds: the median round's and the range of all.
// The median of an even count is the mean of the middle two; no values give
// zeros.
struct RoundSpread
{
    double median = 0;
    double low = 0;
    double high = 0;
    std::size_t rounds = 0;
};
RoundSpread spreadOf(std::vector<double> values);

// "812ns", "45.1us", "3.20ms", "1.50s".
std::string formatDuration(std::int64_t nanoseconds);
