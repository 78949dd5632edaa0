#pragma once

#include <QByteArray>
#include <QString>

#include <optional>
#include <string>
#include <vector>

#include "race/RaceRecord.h"

// One event for PREFIX/events/<kind>.
struct RaceEvent
{
    QString kind; // flag, lap, pit, session
    QByteArray json;
};

// The events between race records of a running simulator, read from what
// the race model keeps (its laps, the player's pit road, the session and its
// flag), so that the events say what the race record says: a flag change, a
// completed lap with its time and fuel, pit entry and exit, a session change.
// None for the first running record, none while the simulator is away. A
// record skipped in between loses no lap: every lap of the model's list after
// the last one told is told. For one thread.
class RaceEventTracker
{
public:
    std::vector<RaceEvent> next(const race::RaceRecord& record);

    // Whether the events could tell anything between the two records: false
    // when they agree on all that the events are made of. Cheap, for any thread.
    static bool mayDiffer(const race::RaceRecord& before, const race::RaceRecord& after);

private:
    bool running = false;
    std::optional<int> sessionNum;
    std::string sessionType; // the last one known ("" until the session text is read)
    std::string flag;        // "" when none is out
    bool onPitRoad = false;
    std::optional<race::LapEntry> lastLapTold; // the newest lap of the list last seen
};
