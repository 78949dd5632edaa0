#pragma once

// The pace of a writer that signals nothing when it publishes (the memory
// file elsewhere than on Windows), learned from when its new samples were
// seen, so that the poller can sleep through most of the time between two
// samples and look often only when the next one is due. A steady writer
// then costs a few looks per sample instead of one every millisecond; an
// irregular or unknown one is looked at as often as before.
//
// Plain C++; one thread (the link's reader).

#include <array>
#include <chrono>
#include <cstdint>

namespace simlink {

class SamplePace
{
public:
    using Clock = std::chrono::steady_clock;

    // A sample with this tick was first seen at `at`; the last look that
    // found nothing new was at `lookedBefore`, so it came in between. Only
    // samples whose arrival is known that closely teach the pace and anchor
    // the sleeps; one found after a rest of the reader's own, or after a
    // sleep it came early in, only says which tick is next.
    void seen(std::int32_t tick, Clock::time_point at, Clock::time_point lookedBefore);
    // The writer may have changed (another run, another file).
    void forget();

    // Until when no new sample is expected; Clock::time_point::min() while
    // the pace is not known.
    Clock::time_point quietUntil() const;

private:
    // Intervals per tick kept to judge the pace; their median is taken, so
    // one sample seen late or early does not move it.
    static constexpr int Kept = 8;
    // Fewer than this and the pace is not trusted yet.
    static constexpr int Needed = 4;

    std::array<Clock::duration, Kept> perTick{};
    int kept = 0;
    int next = 0;
    // The last sample whose arrival is known closely; the next sleep is
    // reckoned from it, a whole number of ticks on.
    bool haveAnchor = false;
    std::int32_t anchorTick = 0;
    Clock::time_point anchorAt;
    // The newest sample seen, closely known or not.
    bool haveNewest = false;
    std::int32_t newestTick = 0;
    Clock::duration period = Clock::duration::zero(); // median of perTick
};

} // namespace simlink
