#include "simlink/SamplePace.h"

#include <algorithm>

namespace simlink {

namespace {
using namespace std::chrono_literals;
// How far from the last closely known sample the pace is carried: further
// on, a writer that paused or a reader that rested says nothing of it.
constexpr std::int32_t MaxTicksApart = 10;
constexpr auto MaxApart = 500ms;
// The writer's own jitter that is still caught at once: a sample that
// comes up to this much early is seen within one look.
constexpr auto MinMargin = 2ms;
// How closely a sample's arrival must be known to learn from it: a little
// more than one short look.
constexpr auto Closely = 2ms;
} // namespace

void SamplePace::seen(std::int32_t tick, Clock::time_point at, Clock::time_point lookedBefore)
{
    if (haveNewest && tick < newestTick)
        forget(); // the writer started again
    haveNewest = true;
    newestTick = tick;
    if (at - lookedBefore > Closely)
        return; // found late: neither teaches the pace nor anchors the sleep

    if (haveAnchor) {
        const std::int32_t ticks = tick - anchorTick;
        const Clock::duration apart = at - anchorAt;
        if (ticks > 0 && ticks <= MaxTicksApart && apart > Clock::duration::zero() && apart <= MaxApart) {
            perTick[std::size_t(next)] = apart / ticks;
            next = (next + 1) % Kept;
            kept = std::min(kept + 1, Kept);
            std::array<Clock::duration, Kept> sorted = perTick;
            std::nth_element(sorted.begin(), sorted.begin() + kept / 2, sorted.begin() + kept);
            period = sorted[std::size_t(kept / 2)];
        }
    }
    haveAnchor = true;
    anchorTick = tick;
    anchorAt = at;
}

void SamplePace::forget()
{
    *this = SamplePace();
}

SamplePace::Clock::time_point SamplePace::quietUntil() const
{
    if (kept < Needed || !haveAnchor)
        return Clock::time_point::min();
    const std::int32_t ticksAhead = newestTick + 1 - anchorTick;
    if (ticksAhead <= 0 || ticksAhead > MaxTicksApart)
        return Clock::time_point::min();
    const Clock::duration margin = std::max<Clock::duration>(MinMargin, period / 8);
    if (period <= margin)
        return Clock::time_point::min();
    return anchorAt + ticksAhead * period - margin;
}

} // namespace simlink
