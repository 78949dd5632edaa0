#include "race/PlayerLaps.h"

#include <algorithm>
#include <cmath>

namespace race {
namespace {

// A rise of the level beyond this over a lap is fuel put in, not noise.
constexpr double RefuelLitres = 0.05;
// A wrap of the lap share from above High to below Low is a crossing.
constexpr double High = 0.75, Low = 0.25;

double clampShare(double pct)
{
    return std::clamp(pct, 0.0, 1.0);
}

} // namespace

void PlayerLaps::reset()
{
    *this = PlayerLaps();
}

void PlayerLaps::trace(double pct, double elapsed)
{
    const int to = std::clamp(int(std::floor(clampShare(pct) * TraceSteps)), 0, TraceSteps);
    for (int i = tracedTo + 1; i <= to; ++i)
        current[std::size_t(i)] = float(elapsed);
    tracedTo = std::max(tracedTo, to);
}

void PlayerLaps::startLap(const PlayerSample& s, double crossing)
{
    lapStartSeen = true;
    lapStart = crossing;
    fuelAtStart = s.fuel;
    fuelBurnt = 0.0;
    fuelRisen = 0.0;
    refuelled = false;
    dirty = s.onPitRoad || s.notInWorld || s.caution || s.towed;
    incidentsAtStart = s.incidents;
    tracedTo = -1;
    current.fill(0.0f);
    trace(0.0, 0.0);
}

void PlayerLaps::finishLap(const PlayerSample& s, double crossing)
{
    LapEntry e;
    e.lap = s.lapsCompleted;
    if (lapStartSeen) {
        e.time = crossing - lapStart;
        if (fuelAtStart && s.fuel)
            e.fuelUsed = refuelled ? fuelBurnt : std::max(0.0, *fuelAtStart - *s.fuel);
        e.clean = !dirty && *e.time > 0.0;
    }
    if (e.clean) {
        // Complete the trace to the line, then keep it if the lap is the best.
        for (int i = tracedTo + 1; i <= TraceSteps; ++i)
            current[std::size_t(i)] = float(*e.time);
        current[TraceSteps] = float(*e.time);
        if (!bestClean || *e.time < *bestClean) {
            bestClean = e.time;
            best = current;
        }
    }
    if (!s.onPitRoad)
        ++stint;
    auto next = std::make_shared<std::vector<LapEntry>>(*history);
    next->push_back(e);
    if (next->size() > MaxLaps)
        next->erase(next->begin(), next->begin() + std::ptrdiff_t(next->size() - MaxLaps));
    history = std::move(next);
}

void PlayerLaps::add(const PlayerSample& s)
{
    if (haveLast && s.sessionTime < last.sessionTime) {
        // Time ran backwards: a replay started again. The laps stay, the lap in
        // progress does not.
        lapStartSeen = false;
        pendingCrossing.reset();
        haveLast = false;
    }
    if (!haveLast) {
        last = s;
        haveLast = true;
        return;
    }

    // Where the share wrapped, the crossing lies between the two samples.
    std::optional<double> crossing;
    const double was = clampShare(last.lapDistPct), now = clampShare(s.lapDistPct);
    if (last.lapDistPct > High && s.lapDistPct < Low) {
        const double before = 1.0 - was, after = now;
        const double share = before + after > 0.0 ? before / (before + after) : 1.0;
        crossing = last.sessionTime + share * (s.sessionTime - last.sessionTime);
    }

    if (s.onPitRoad)
        stint = 0;

    if (s.lapsCompleted > last.lapsCompleted) {
        // The count may follow the share's wrap a few samples later.
        const double at = crossing ? *crossing : pendingCrossing ? *pendingCrossing : s.sessionTime;
        pendingCrossing.reset();
        if (s.lapsCompleted == last.lapsCompleted + 1)
            finishLap(s, at);
        startLap(s, at);
    } else if (s.lapsCompleted < last.lapsCompleted) {
        lapStartSeen = false; // a new session or a reset count
    } else if (crossing) {
        pendingCrossing = crossing;
    } else if (pendingCrossing && s.sessionTime - *pendingCrossing > 1.0) {
        pendingCrossing.reset(); // a wrap the count never followed (backwards over the line)
    }

    if (lapStartSeen) {
        if (s.fuel && last.fuel) {
            const double fall = *last.fuel - *s.fuel;
            if (fall > 0.0)
                fuelBurnt += fall;
            else
                fuelRisen -= fall;
            refuelled = fuelRisen > RefuelLitres;
        }
        if (s.onPitRoad || s.notInWorld || s.caution || s.towed)
            dirty = true;
        if (s.incidents && incidentsAtStart && *s.incidents > *incidentsAtStart)
            dirty = true;
        if (s.lapsCompleted == last.lapsCompleted && !pendingCrossing)
            trace(s.lapDistPct, s.sessionTime - lapStart);
    }
    last = s;
}

std::optional<double> PlayerLaps::deltaToOwnBest(const PlayerSample& s) const
{
    if (!bestClean || !lapStartSeen || pendingCrossing)
        return std::nullopt;
    const double pos = clampShare(s.lapDistPct) * TraceSteps;
    const int i = std::clamp(int(std::floor(pos)), 0, TraceSteps - 1);
    const double f = pos - i;
    const double bestAt = best[std::size_t(i)] * (1.0 - f) + best[std::size_t(i) + 1] * f;
    return (s.sessionTime - lapStart) - bestAt;
}

} // namespace race
