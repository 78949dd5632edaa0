/*
 * Looks up the simulator's variables by name once per layout, then reads them from samples by
 * index. resolve() fills the index table and works out how many cars the arrays cover;
 * SampleReader takes those indices and turns a negative one into an unknown value, so callers need
 * no test of their own for a missing variable. Indices and reader must belong to the same layout.
 */
#include "race/RaceVariables.h"

#include "telemetry/SampleValues.h"

#include <algorithm>

namespace race {

// The names must match the simulator's spelling exactly. One that is not found leaves its index
// negative and does not stop the rest from being resolved.
RaceVariables RaceVariables::resolve(const telemetry::Layout& layout)
{
    RaceVariables v;
    const auto at = [&layout](const char* name) { return layout.indexOf(name); };
    v.sessionTime = at("SessionTime");
    v.sessionNum = at("SessionNum");
    v.sessionFlags = at("SessionFlags");
    v.sessionTimeRemain = at("SessionTimeRemain");
    v.sessionLapsRemainEx = at("SessionLapsRemainEx");
    v.sessionLapsRemain = at("SessionLapsRemain");
    v.playerCarIdx = at("PlayerCarIdx");
    v.playerPosition = at("PlayerCarPosition");
    v.playerClassPosition = at("PlayerCarClassPosition");
    v.incidents = at("PlayerCarMyIncidentCount");
    v.towTime = at("PlayerCarTowTime");
    v.playerInPitStall = at("PlayerCarInPitStall");
    v.playerTrackSurface = at("PlayerTrackSurface");
    v.onPitRoad = at("OnPitRoad");
    v.lap = at("Lap");
    v.lapCompleted = at("LapCompleted");
    v.lapDistPct = at("LapDistPct");
    v.lastLapTime = at("LapLastLapTime");
    v.bestLapTime = at("LapBestLapTime");
    v.fuelLevel = at("FuelLevel");
    v.deltaBest = at("LapDeltaToBestLap");
    v.deltaBestOk = at("LapDeltaToBestLap_OK");
    v.deltaSessionBest = at("LapDeltaToSessionBestLap");
    v.deltaSessionBestOk = at("LapDeltaToSessionBestLap_OK");
    v.deltaOptimal = at("LapDeltaToOptimalLap");
    v.deltaOptimalOk = at("LapDeltaToOptimalLap_OK");

    v.carLap = at("CarIdxLap");
    v.carLapCompleted = at("CarIdxLapCompleted");
    v.carLapDistPct = at("CarIdxLapDistPct");
    v.carPosition = at("CarIdxPosition");
    v.carClassPosition = at("CarIdxClassPosition");
    v.carOnPitRoad = at("CarIdxOnPitRoad");
    v.carTrackSurface = at("CarIdxTrackSurface");
    v.carEstTime = at("CarIdxEstTime");
    v.carLastLapTime = at("CarIdxLastLapTime");
    v.carBestLapTime = at("CarIdxBestLapTime");
    // The per-car view needs at least the lap share and a lap count.
    if (v.carLapDistPct >= 0 && (v.carLap >= 0 || v.carLapCompleted >= 0)) {
        // Takes the smallest count, so that an entry below carCount exists in the lap share array
        // and in each lap count array present. Counts of 64 and 60 give 60. The other per-car
        // arrays take no part in this, and without a share or a lap count carCount stays 0.
        int count = layout.vars[std::size_t(v.carLapDistPct)].count;
        for (int index : {v.carLap, v.carLapCompleted})
            if (index >= 0)
                count = std::min(count, layout.vars[std::size_t(index)].count);
        v.carCount = std::max(0, count);
    }
    return v;
}

std::optional<double> SampleReader::real(int index, int entry) const
{
    // The test comes first because a negative index would not name an entry of the layout.
    if (index < 0)
        return std::nullopt;
    return telemetry::sampleDouble(layout, sample, index, entry);
}

std::optional<int> SampleReader::integer(int index, int entry) const
{
    if (index < 0)
        return std::nullopt;
    return telemetry::sampleInt(layout, sample, index, entry);
}

// A missing variable reads as false, the same as one that is present and not set; has() tells the
// two apart.
bool SampleReader::flag(int index, int entry) const
{
    return index >= 0 && telemetry::sampleBool(layout, sample, index, entry);
}

// A missing bit field reads as 0, so a test for any single bit fails. Only entry 0 is read.
std::uint32_t SampleReader::bits(int index) const
{
    return index >= 0 ? telemetry::sampleBits(layout, sample, index, 0) : 0u;
}

} // namespace race
