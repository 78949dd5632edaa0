#pragma once

// How far the player has still to drive, and the fuel that takes. Pure
// functions of the values they are given, so the rules are tested on their
// own.

#include <optional>

namespace race {

struct DistanceInput
{
    std::optional<int> sessionLaps;           // null: no lap limit
    std::optional<double> timeRemain;         // seconds; null: no time limit
    double leaderProgress = 0.0;              // laps completed + share of the lap
    double leaderPace = 0.0;                  // seconds a lap
    double playerProgress = 0.0;
    double playerPace = 0.0;
};

// Laps (with the share of the lap being driven) the player drives until
// the chequered flag: the leader finishes on completing the session's laps,
// or, once the time has run out, at the next crossing of the line (the lap
// after time runs out); the player finishes at the first crossing after
// that. With both limits the earlier ends the race. Null without a limit
// or without positive paces.
std::optional<double> lapsLeftInRace(const DistanceInput& in);

struct FuelInput
{
    double level = 0.0;
    std::optional<double> tankCapacity;
    std::optional<double> perLap;
    std::optional<double> lapsLeft;
    double marginLaps = 1.0;
};

struct FuelPlan
{
    std::optional<double> lapsInTank;
    std::optional<double> toFinish; // litres the rest of the race burns
    std::optional<double> toAdd;    // litres to add were the stop now, margin included
    std::optional<int> stops;       // fewest stops, each filling a nearly empty tank
};

FuelPlan planFuel(const FuelInput& in);

} // namespace race
