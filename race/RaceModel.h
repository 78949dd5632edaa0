#pragma once

// The race model: fed one sample after another, it keeps what needs history
// (lap counts around the line, the player's laps, fuel and the best lap's
// trace) and makes an immutable RaceRecord of each sample. For one thread.

#include "race/PlayerLaps.h"
#include "race/RaceRecord.h"
#include "race/RaceVariables.h"

#include <memory>
#include <vector>

namespace race {

struct RaceSettings
{
    int fuelLaps = 5;        // clean laps the fuel per lap is averaged over
    double marginLaps = 1.0; // laps of fuel added beyond the finish
};

struct RaceInput
{
    SimState state = SimState::Never;
    std::int32_t tick = 0;
    std::shared_ptr<const telemetry::Layout> layout; // null: no sample yet
    telemetry::ByteView sample;
    std::shared_ptr<const SessionInfo> session; // the newest parsed session, may be null
};

class RaceModel
{
public:
    explicit RaceModel(RaceSettings settings = {});
    ~RaceModel();
    RaceModel(const RaceModel&) = delete;
    RaceModel& operator=(const RaceModel&) = delete;

    std::shared_ptr<const RaceRecord> update(const RaceInput& in);
    // From the next update on; the laps so far are kept.
    void setSettings(RaceSettings settings);

    // One car as this sample shows it, before it goes into the record.
    struct CarView;

private:
    // A car's lap count as it stands at the line, where the simulator's
    // count and lap share may change a sample apart.
    struct CarTrack
    {
        int lastCompleted = 0;
        double lastPct = -1.0;
        int offset = 0;
    };

    int reconciledLaps(int carIdx, int completed, double pct);
    void readCars(const SampleReader& r, const SessionInfo* info, std::vector<CarView>& out);
    void resetRun();

    RaceSettings settings;
    std::shared_ptr<const telemetry::Layout> resolvedFor;
    RaceVariables vars;
    std::vector<CarTrack> tracks;
    std::vector<CarView> views; // reused from sample to sample
    PlayerLaps playerLaps;
    int sessionNum = -1;
    int playerCarIdx = -1;
};

} // namespace race
