#pragma once

// What the simulator's session text says about the track, the sessions of
// the weekend and the drivers, as the race model needs it. Built once per
// session text by parseSessionInfo() and shared by pointer, never changed.

#include <optional>
#include <string>
#include <vector>

namespace race {

struct Track
{
    std::string name;              // the display name, else the internal one
    std::optional<double> lengthM; // metres
};

// One line of a session's official results.
struct ResultPosition
{
    int carIdx = -1;
    int position = 0;      // 1-based
    int classPosition = 0; // 1-based (the text counts from 0)
    int lapsComplete = 0;
    std::optional<double> fastestTime; // seconds
    std::optional<double> lastTime;    // seconds
};

struct SessionDef
{
    int num = 0;
    std::string type; // "Practice", "Race", ...
    std::string name;
    std::optional<int> laps;       // null: unlimited
    std::optional<double> timeSec; // null: unlimited
    std::vector<ResultPosition> results;

    bool isRace() const { return type == "Race"; }
    const ResultPosition* result(int carIdx) const;
};

struct Driver
{
    int carIdx = -1;
    std::string name;
    std::string abbrev;
    std::string number;
    int classId = 0;
    std::string className;
    std::string classColor; // "#rrggbb", empty when unknown
    std::optional<double> classEstLapTime;
    std::string team;
    std::optional<int> iRating;
    std::string licence;
    bool paceCar = false;
    bool spectator = false;
};

struct SessionInfo
{
    Track track;
    std::vector<SessionDef> sessions;
    int playerCarIdx = -1;
    std::optional<double> tankCapacity; // litres the player's tank may hold
    std::optional<double> estLapTime;   // the player's car, seconds
    std::vector<Driver> drivers;        // ordered by car index

    const SessionDef* session(int num) const;
    const Driver* driver(int carIdx) const;
};

} // namespace race
