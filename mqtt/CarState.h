#pragma once

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

struct FeedRecord;

// What the bridge's race topic and its events are made of: the player's car
// and the session as one record shows them. Read from the record's own
// variables; a variable the layout lacks reads as unknown.
struct CarState
{
    bool live = false;
    bool linkOpen = false;
    int tick = 0;
    QString trackName;
    int sessionNum = -1;
    QString sessionType;
    std::optional<int> sessionLaps;       // unknown for unlimited
    std::optional<double> sessionTime;    // unknown for unlimited
    std::optional<double> timeRemain;
    std::optional<int> lapsRemain;
    QString flag;                         // "" when none is shown
    std::optional<int> position;
    std::optional<int> classPosition;
    std::optional<int> lap;
    std::optional<int> lapsCompleted;
    std::optional<double> lastLap;        // seconds
    std::optional<double> bestLap;
    bool onPitRoad = false;
    std::optional<double> fuel;           // litres

    static CarState read(const FeedRecord& record);
};

// Reads CarState from records, with the variables looked up once per layout.
// For one thread.
class CarStateReader
{
public:
    CarState read(const FeedRecord& record);

    enum Variable { TimeRemain, LapsRemain, Position, ClassPosition, Lap, LapsCompleted, LastLap,
                    BestLap, OnPitRoad, FuelLevel, VariableCount };

private:
    const void* resolvedFor = nullptr; // the layout the indices belong to
    int indices[VariableCount] = {};
};

// The flag a SessionFlags value shows, the most important first, or "".
QString flagName(unsigned flags);

// The race topic's JSON: the race record's shape, with what a feed record
// holds about the player's car and the session (compact, UTF-8).
QByteArray raceJson(const CarState& state);

// One event between two states.
struct CarEvent
{
    QString kind; // topic level under events/: flag, lap, pit, session
    QByteArray json;
};

// The events between two states of a connected simulator: a flag change,
// a completed lap (its time and the fuel it used), pit entry and exit, a
// session change. None for the first state nor while not live.
class CarEventTracker
{
public:
    std::vector<CarEvent> next(const CarState& state);

private:
    std::optional<CarState> previous;
    std::optional<double> fuelAtLapStart;
};
