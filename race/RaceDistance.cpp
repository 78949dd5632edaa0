/*
 * Turns progress and pace into the laps the player still drives, and laps into fuel.
 * lapsLeftInRace works out in seconds when the leader finishes, then counts the player's line
 * crossings up to that moment; planFuel takes such a lap count as lapsLeft. Both leave a result
 * empty when an input it depends on is absent.
 */
#include "race/RaceDistance.h"

#include <algorithm>
#include <cmath>

namespace race {
namespace {

// A little slack so that a value a rounding error above a whole number does
// not count as one more lap.
constexpr double Slack = 1e-6;

double share(double progress)
{
    return std::clamp(progress - std::floor(progress), 0.0, 1.0);
}

} // namespace

std::optional<double> lapsLeftInRace(const DistanceInput& in)
{
    if (!(in.leaderPace > 0.0) || !(in.playerPace > 0.0))
        return std::nullopt;
    if (!in.sessionLaps && !in.timeRemain)
        return std::nullopt;

    // Seconds until the leader takes the flag.
    double leaderFinish = INFINITY;
    if (in.sessionLaps)
        leaderFinish = std::max(0.0, *in.sessionLaps - in.leaderProgress) * in.leaderPace;
    // With 100 s left, a leader at 5.25 on 80 s laps reaches the line after 60 s and needs one
    // more lap, so finishes at 140 s.
    if (in.timeRemain) {
        const double toLine = (1.0 - share(in.leaderProgress)) * in.leaderPace;
        const double remain = std::max(0.0, *in.timeRemain);
        const double after = std::max(0.0, std::ceil((remain - toLine) / in.leaderPace - Slack));
        leaderFinish = std::min(leaderFinish, toLine + after * in.leaderPace);
    }

    const double rest = 1.0 - share(in.playerProgress);
    const double toLine = rest * in.playerPace;
    // A player at 4.5 on 90 s laps crosses at 45, 135 and 225 s; a leader finish at 140 s gives
    // 0.5 + 2 = 2.5 laps.
    const double more = std::max(0.0, std::ceil((leaderFinish - toLine) / in.playerPace - Slack));
    return rest + more;
}

FuelPlan planFuel(const FuelInput& in)
{
    FuelPlan plan;
    if (!in.perLap || !(*in.perLap > 0.0))
        return plan;
    const double perLap = *in.perLap;
    const double level = std::max(0.0, in.level);
    plan.lapsInTank = level / perLap;
    if (!in.lapsLeft)
        return plan;
    plan.toFinish = *in.lapsLeft * perLap;
    const double shortfall = (*in.lapsLeft + in.marginLaps) * perLap - level;
    double toAdd = std::max(0.0, shortfall);
    if (in.tankCapacity && *in.tankCapacity > 0.0) {
        toAdd = std::min(toAdd, std::max(0.0, *in.tankCapacity - level));
        // A shortfall of 42.5 litres with a 40 litre tank means two stops, while toAdd is held to
        // the room in the tank now.
        plan.stops = shortfall <= 0.0 ? 0 : int(std::ceil(shortfall / *in.tankCapacity - Slack));
    }
    plan.toAdd = toAdd;
    return plan;
}

} // namespace race
