#pragma once

// The race as the model saw it at one sample. Never changed once published:
// readers in any thread share it by pointer; its JSON text is written the
// first time one asks for it, and every later reader gets the same bytes.

#include "race/SessionInfo.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace race {

enum class SimState
{
    Never,   // no simulator seen since the program started
    Running, // samples are coming
    Gone     // it was there and is gone; the values of its last sample are kept
};

struct CarState
{
    int carIdx = -1;
    const Driver* driver = nullptr; // into the record's session; null when unknown
    int position = 0;               // live, 1-based; 0: not in the running order
    int classPosition = 0;
    std::optional<int> officialPosition;
    int lap = 0;
    int lapsCompleted = 0;
    double lapDistPct = 0.0;
    std::optional<double> gapToLeader; // seconds
    std::optional<double> gapToAhead;  // seconds
    bool onPitRoad = false;
    bool inPitStall = false;
    std::optional<double> lastLap;
    std::optional<double> bestLap;
};

struct RelativeCar
{
    int carIdx = -1;
    double gap = 0.0; // seconds; > 0 ahead of the player on track, < 0 behind
    int lapDiff = 0;  // 1: a lap or more up on the player, -1: down
};

struct LapEntry
{
    int lap = 0; // the lap number as the simulator counts it
    std::optional<double> time;
    std::optional<double> fuelUsed;
    bool clean = false;
};

struct PlayerState
{
    int carIdx = -1;
    std::optional<int> position;
    std::optional<int> classPosition;
    int lap = 0;
    int lapsCompleted = 0;
    double lapDistPct = 0.0;
    std::optional<double> lastLap;
    std::optional<double> bestLap;
    bool onPitRoad = false;
    bool inPitStall = false;
    std::optional<int> incidents;
    int stintLaps = 0;
};

struct FuelState
{
    std::optional<double> level;
    std::optional<double> tankCapacity;
    std::optional<double> perLap;
    std::optional<double> lapsInTank;
    std::optional<double> lapsLeftInRace;
    std::optional<double> toFinish;
    std::optional<double> toAdd;
    std::optional<int> stops;
    double marginLaps = 1.0;
    int cleanLapsUsed = 0;
};

struct DeltaState
{
    std::optional<double> best;
    bool bestOk = false;
    std::optional<double> sessionBest;
    bool sessionBestOk = false;
    std::optional<double> optimal;
    bool optimalOk = false;
    std::optional<double> ownBest;
};

struct SessionState
{
    std::optional<int> num;
    std::string type;
    std::optional<int> laps;
    std::optional<double> time;
    std::optional<double> timeRemain;
    std::optional<int> lapsRemain;
    const char* flag = nullptr; // null: unknown
};

struct RaceRecord
{
    SimState state = SimState::Never;
    std::int32_t tick = 0;
    std::shared_ptr<const SessionInfo> session; // may be null
    SessionState sessionState;
    PlayerState player;
    std::vector<CarState> cars; // ordered by live position, cars out of it last
    std::vector<RelativeCar> relative;
    std::shared_ptr<const std::vector<LapEntry>> laps; // never null
    FuelState fuel;
    DeltaState delta;

    RaceRecord();
    RaceRecord(const RaceRecord&) = delete;
    RaceRecord& operator=(const RaceRecord&) = delete;

    const std::string& json() const;

private:
    mutable std::once_flag jsonOnce;
    mutable std::string jsonText;
};

} // namespace race
