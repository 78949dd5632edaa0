#pragma once

// The player's laps as the samples show them: when each ends (the crossing
// of the line, placed between the two samples around it), its time and
// fuel, whether it was clean, the stint, and the time trace of the best
// clean lap that the delta to it is read from. For one thread.

#include "race/RaceRecord.h"

#include <array>
#include <memory>
#include <optional>
#include <vector>

namespace race {

struct PlayerSample
{
    double sessionTime = 0.0;
    int lapsCompleted = 0; // the simulator's count; -1 before the first crossing
    double lapDistPct = 0.0;
    std::optional<double> fuel;
    bool onPitRoad = false;
    bool notInWorld = false; // out of the car, or reset
    bool caution = false;    // a yellow or caution flag is out
    bool towed = false;
    std::optional<int> incidents;
};

class PlayerLaps
{
public:
    static constexpr std::size_t MaxLaps = 100; // the newest laps the record carries
    static constexpr int TraceSteps = 1000;     // points of the best lap's time trace

    void reset();
    void add(const PlayerSample& s);

    std::shared_ptr<const std::vector<LapEntry>> laps() const { return history; }
    int stintLaps() const { return stint; }
    // Seconds ahead (< 0) or behind (> 0) the best clean lap at this point.
    std::optional<double> deltaToOwnBest(const PlayerSample& s) const;
    std::optional<double> bestCleanLap() const { return bestClean; }

private:
    void finishLap(const PlayerSample& s, double crossing);
    void startLap(const PlayerSample& s, double crossing);
    void trace(double pct, double elapsed);

    bool haveLast = false;
    PlayerSample last;
    // The crossing seen in the lap share before the count followed.
    std::optional<double> pendingCrossing;

    // The lap being driven.
    bool lapStartSeen = false;
    double lapStart = 0.0;
    std::optional<double> fuelAtStart;
    double fuelBurnt = 0.0; // the falls of the level added up
    double fuelRisen = 0.0; // and its rises
    bool refuelled = false;
    bool dirty = false;
    std::optional<int> incidentsAtStart;
    std::array<float, TraceSteps + 1> current{};
    int tracedTo = -1;

    std::optional<double> bestClean;
    std::array<float, TraceSteps + 1> best{};
    int stint = 0;
    std::shared_ptr<const std::vector<LapEntry>> history =
        std::make_shared<const std::vector<LapEntry>>();
};

} // namespace race
