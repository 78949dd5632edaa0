/*
 * Turns a race record into one JSON object on the first request and hands the same text to later
 * callers. json() runs writeJson() once under the record's once_flag; writeJson() opens the root
 * object and adds its sections in a fixed order, calling writeCar() for each car. Everything goes
 * through one JsonWriter bound to the record's own string, so a section has to be closed before
 * the next one is opened. The record must be completely filled before the first json() call,
 * because the text is not written a second time.
 */
#include "race/RaceRecord.h"

#include "race/JsonWriter.h"

namespace race {
namespace {

// Decimals per kind of value: times to the millisecond, lap shares to a
// tenth of a metre on a long track, fuel to the millilitre.
constexpr int TimeDecimals = 3;
constexpr int ShareDecimals = 5;
constexpr int FuelDecimals = 3;
constexpr int LapsDecimals = 2;

// The switch has no default and lets Never drop out to the last return, so a value outside the
// enum also reads as "never".
const char* stateName(SimState s)
{
    switch (s) {
    case SimState::Running: return "running";
    case SimState::Gone: return "gone";
    case SimState::Never: break;
    }
    return "never";
}

// Writes one element of the cars array. The index is taken from the car state and not from the
// driver, so a car without a known driver still carries its own carIdx.
void writeCar(JsonWriter& w, const CarState& c)
{
    // Takes the place of an unknown driver, so that the entry keeps all its keys, with empty
    // texts, class 0 and both flags false. Threads writing different records share it, which works
    // because it is const and the language guards its first initialisation.
    static const Driver NoDriver;
    const Driver& d = c.driver ? *c.driver : NoDriver;
    w.beginObject()
        .value("carIdx", c.carIdx)
        .value("name", d.name)
        .value("abbrev", d.abbrev)
        .value("number", d.number)
        .value("classId", d.classId)
        .value("className", d.className)
        .value("classColor", d.classColor)
        .value("team", d.team)
        .value("iRating", d.iRating)
        .value("licence", d.licence)
        .value("paceCar", d.paceCar)
        .value("spectator", d.spectator);
    // Position 0 means out of the running order. Both places are then written as null, whatever
    // classPosition holds, so that a reader does not take 0 for a place.
    if (c.position > 0)
        w.value("position", c.position).value("classPosition", c.classPosition);
    else
        w.null("position").null("classPosition");
    w.value("officialPosition", c.officialPosition)
        .value("lap", c.lap)
        .value("lapsCompleted", c.lapsCompleted)
        .value("lapDistPct", c.lapDistPct, ShareDecimals)
        .value("gapToLeader", c.gapToLeader, TimeDecimals)
        .value("gapToAhead", c.gapToAhead, TimeDecimals)
        .value("onPitRoad", c.onPitRoad)
        .value("inPitStall", c.inPitStall)
        .value("lastLap", c.lastLap, TimeDecimals)
        .value("bestLap", c.bestLap, TimeDecimals)
        .endObject();
}

// About what a car's entry takes, so that the text is not grown and copied
// a dozen times on the way to its 20-30 KB.
constexpr std::size_t BytesPerCar = 400;
constexpr std::size_t BytesBesideCars = 2048;

void writeJson(const RaceRecord& r, std::string& out)
{
    // For 60 cars this gives 2048 + 400 * 60 = 26048 bytes, plus 64 for each relative and lap
    // entry. It is only a starting size: the string still grows if long names need more.
    out.reserve(BytesBesideCars + BytesPerCar * r.cars.size() + 64 * (r.relative.size() + r.laps->size()));
    JsonWriter w(out);
    w.beginObject().value("state", stateName(r.state)).value("tick", r.tick);

    w.beginObject("track");
    // Without a session both keys are still written, as null, so the track object has the same
    // shape either way.
    if (r.session) {
        w.value("name", r.session->track.name).value("length", r.session->track.lengthM, 1);
    } else {
        w.null("name").null("length");
    }
    w.endObject();

    const SessionState& s = r.sessionState;
    w.beginObject("session")
        .value("num", s.num)
        .value("type", s.type)
        .value("laps", s.laps)
        .value("time", s.time, TimeDecimals)
        .value("timeRemain", s.timeRemain, TimeDecimals)
        .value("lapsRemain", s.lapsRemain)
        .value("flag", s.flag)
        .endObject();

    const PlayerState& p = r.player;
    w.beginObject("player")
        .value("carIdx", p.carIdx)
        .value("position", p.position)
        .value("classPosition", p.classPosition)
        .value("lap", p.lap)
        .value("lapsCompleted", p.lapsCompleted)
        .value("lapDistPct", p.lapDistPct, ShareDecimals)
        .value("lastLap", p.lastLap, TimeDecimals)
        .value("bestLap", p.bestLap, TimeDecimals)
        .value("onPitRoad", p.onPitRoad)
        .value("inPitStall", p.inPitStall)
        .value("incidents", p.incidents)
        .value("stintLaps", p.stintLaps)
        .endObject();

    w.beginArray("cars");
    // The array keeps the order of r.cars, so the live order reaches the reader without another
    // sort.
    for (const CarState& c : r.cars)
        writeCar(w, c);
    w.endArray();

    w.beginArray("relative");
    for (const RelativeCar& c : r.relative)
        w.beginObject()
            .value("carIdx", c.carIdx)
            .value("gap", c.gap, TimeDecimals)
            .value("lapDiff", c.lapDiff)
            .endObject();
    w.endArray();

    w.beginArray("laps");
    for (const LapEntry& l : *r.laps)
        w.beginObject()
            .value("lap", l.lap)
            .value("time", l.time, TimeDecimals)
            .value("fuelUsed", l.fuelUsed, FuelDecimals)
            .value("clean", l.clean)
            .endObject();
    w.endArray();

    const FuelState& f = r.fuel;
    w.beginObject("fuel")
        .value("level", f.level, FuelDecimals)
        .value("tankCapacity", f.tankCapacity, FuelDecimals)
        .value("perLap", f.perLap, FuelDecimals)
        .value("lapsInTank", f.lapsInTank, LapsDecimals)
        .value("lapsLeftInRace", f.lapsLeftInRace, LapsDecimals)
        .value("toFinish", f.toFinish, FuelDecimals)
        .value("toAdd", f.toAdd, FuelDecimals)
        .value("stops", f.stops)
        .value("marginLaps", f.marginLaps, LapsDecimals)
        .value("cleanLapsUsed", f.cleanLapsUsed)
        .endObject();

    const DeltaState& d = r.delta;
    w.beginObject("delta")
        .value("best", d.best, TimeDecimals)
        .value("bestOk", d.bestOk)
        .value("sessionBest", d.sessionBest, TimeDecimals)
        .value("sessionBestOk", d.sessionBestOk)
        .value("optimal", d.optimal, TimeDecimals)
        .value("optimalOk", d.optimalOk)
        .value("ownBest", d.ownBest, TimeDecimals)
        .endObject();

    w.endObject();
}

} // namespace

// Starts with an empty list and not a null pointer, because writeJson() dereferences laps without
// a test. Code that replaces the list has to keep to that.
RaceRecord::RaceRecord() : laps(std::make_shared<const std::vector<LapEntry>>()) {}

const std::string& RaceRecord::json() const
{
    // Callers that arrive during the first write wait here until it is done. After that jsonText
    // is not touched again, so the returned reference holds for as long as the record lives.
    std::call_once(jsonOnce, [this] { writeJson(*this, jsonText); });
    return jsonText;
}

} // namespace race
