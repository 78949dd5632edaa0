#pragma once

// The simulator variables the race model reads, found by name once per
// layout; a variable the layout lacks has index -1 and reads as unknown.

#include "telemetry/Layout.h"

#include <optional>

namespace race {

struct RaceVariables
{
    // The session and the player's car.
    int sessionTime = -1, sessionNum = -1, sessionFlags = -1, sessionTimeRemain = -1,
        sessionLapsRemainEx = -1, sessionLapsRemain = -1;
    int playerCarIdx = -1, playerPosition = -1, playerClassPosition = -1, incidents = -1,
        towTime = -1, playerInPitStall = -1, playerTrackSurface = -1, onPitRoad = -1;
    int lap = -1, lapCompleted = -1, lapDistPct = -1, lastLapTime = -1, bestLapTime = -1,
        fuelLevel = -1;
    int deltaBest = -1, deltaBestOk = -1, deltaSessionBest = -1, deltaSessionBestOk = -1,
        deltaOptimal = -1, deltaOptimalOk = -1;
    // Arrays by car index.
    int carLap = -1, carLapCompleted = -1, carLapDistPct = -1, carPosition = -1,
        carClassPosition = -1, carOnPitRoad = -1, carTrackSurface = -1, carEstTime = -1,
        carLastLapTime = -1, carBestLapTime = -1;
    int carCount = 0; // entries of the CarIdx arrays (the shortest of those present)

    static RaceVariables resolve(const telemetry::Layout& layout);
};

// Typed reads by resolved index; null where the variable is missing.
class SampleReader
{
public:
    SampleReader(const telemetry::Layout& layout, telemetry::ByteView sample)
        : layout(layout), sample(sample)
    {
    }

    bool has(int index) const { return index >= 0; }
    std::optional<double> real(int index, int entry = 0) const;
    std::optional<int> integer(int index, int entry = 0) const;
    bool flag(int index, int entry = 0) const;
    std::uint32_t bits(int index) const;

private:
    const telemetry::Layout& layout;
    telemetry::ByteView sample;
};

} // namespace race
