/*
 * Turns a feed record into a CarState, a state into the race topic's JSON, and two successive
 * states into events. The reader takes session facts from the record's snapshot and the car's
 * values from its sample, through indices it keeps for the current layout. What is missing or out
 * of range stays empty in the state and becomes null in the JSON. The event tracker keeps the last
 * live state and the fuel at the start of the lap, so it must be given the states in order.
 */
#include "mqtt/CarState.h"

#include "feed/FeedRecord.h"
#include "telemetry/SampleValues.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

namespace {
// In the order of CarStateReader::Variable, whose values index both this table and the indices: a
// new variable goes into both at the same place.
const char* const VariableNames[CarStateReader::VariableCount] = {
    "SessionTimeRemain", "SessionLapsRemainEx", "PlayerCarPosition", "PlayerCarClassPosition", "Lap",
    "LapCompleted", "LapLastLapTime", "LapBestLapTime", "OnPitRoad", "FuelLevel"};

// Reads single variables of one record. A negative index means the layout lacks the variable,
// which gives no value, or false for a flag. The record must have a layout and a sample; read()
// returns early when it has not.
struct Reader
{
    const FeedRecord& record;
    const int* indices;

    std::optional<int> integer(int variable) const
    {
        const int i = indices[variable];
        if (i < 0)
            return std::nullopt;
        return telemetry::sampleInt(*record.layout, record.sampleView(), i, 0);
    }
    // A lap time or a remaining time; the simulator marks none with a
    // negative value.
    std::optional<double> time(int variable) const
    {
        const int i = indices[variable];
        if (i < 0)
            return std::nullopt;
        const double value = telemetry::sampleDouble(*record.layout, record.sampleView(), i, 0);
        // Zero counts as none too, and so does a value that is not finite, which JSON could not
        // hold.
        if (!std::isfinite(value) || value <= 0.0)
            return std::nullopt;
        return value;
    }
    bool flag(int variable) const
    {
        const int i = indices[variable];
        return i >= 0 && telemetry::sampleBool(*record.layout, record.sampleView(), i, 0);
    }
};

QJsonValue json(const std::optional<int>& value)
{
    return value ? QJsonValue(*value) : QJsonValue(QJsonValue::Null);
}
QJsonValue json(const std::optional<double>& value)
{
    // Rounded to thousandths: 83.45678 is written as 83.457.
    return value ? QJsonValue(std::round(*value * 1000.0) / 1000.0) : QJsonValue(QJsonValue::Null);
}
QJsonValue json(const QString& text)
{
    return text.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(text);
}
QByteArray compact(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}
} // namespace

// The first row with any of its bits set wins, so the order of the rows is the order of
// importance: 0x24 has bits of both blue and green and gives "blue". Bits outside the table are
// ignored.
QString flagName(unsigned flags)
{
    static const struct
    {
        unsigned bits;
        const char* name;
    } table[] = {
        {0x1, "checkered"},   {0x10, "red"},        {0x10000 | 0x20000, "black"},
        {0x100000, "meatball"}, {0x4000 | 0x8000, "yellow"}, {0x8 | 0x100, "yellow"},
        {0x20, "blue"},       {0x2, "white"},       {0x4 | 0x400, "green"},
    };
    for (const auto& entry : table)
        if (flags & entry.bits)
            return QLatin1String(entry.name);
    return {};
}

// A new reader each time, so all the names are looked up on every call; for a run of records, keep
// one CarStateReader.
CarState CarState::read(const FeedRecord& record)
{
    CarStateReader reader;
    return reader.read(record);
}

CarState CarStateReader::read(const FeedRecord& record)
{
    CarState state;
    state.live = record.live;
    state.linkOpen = record.linkOpen;
    state.tick = record.tick;
    const SimSnapshot& s = record.snapshot;
    // "n/a" is the snapshot's mark for no value; the name then stays empty.
    if (s.WeekendInfo.TrackName != QLatin1String("n/a"))
        state.trackName = s.WeekendInfo.TrackName;
    state.sessionNum = s.SessionNum;
    if (s.SessionInfo.SessionType != QLatin1String("n/a"))
        state.sessionType = s.SessionInfo.SessionType;
    if (s.SessionInfo.SessionLaps >= 0 && s.SessionInfo.SessionLaps != 32767)
        state.sessionLaps = s.SessionInfo.SessionLaps;
    if (s.SessionInfo.SessionTime > 0.0)
        state.sessionTime = s.SessionInfo.SessionTime;
    // Without a sample the state keeps what the snapshot gave it so far, and the flag and the
    // car's values stay unknown.
    if (!record.layout || record.sample.empty())
        return state;
    // Looking names up is done again only when a record comes with another layout object.
    if (resolvedFor != record.layout.get()) {
        for (int v = 0; v < VariableCount; ++v)
            indices[v] = record.layout->indexOf(VariableNames[v]);
        resolvedFor = record.layout.get();
    }

    const Reader r{record, indices};
    state.flag = flagName(unsigned(s.SessionFlags));
    state.timeRemain = r.time(TimeRemain);
    if (state.timeRemain && *state.timeRemain > 500000.0) // "unlimited"
        state.timeRemain.reset();
    state.lapsRemain = r.integer(LapsRemain);
    // 0 is kept as a real count; negative values and those from 32767 up become unknown.
    if (state.lapsRemain && (*state.lapsRemain < 0 || *state.lapsRemain >= 32767))
        state.lapsRemain.reset();
    state.position = r.integer(Position);
    state.classPosition = r.integer(ClassPosition);
    state.lap = r.integer(Lap);
    state.lapsCompleted = r.integer(LapsCompleted);
    state.lastLap = r.time(LastLap);
    state.bestLap = r.time(BestLap);
    state.onPitRoad = r.flag(OnPitRoad);
    // The level comes from the snapshot, and the index only tells whether the layout has the
    // variable, so that a snapshot's number is not passed off as a reading.
    if (indices[FuelLevel] >= 0)
        state.fuel = double(s.FuelLevel);
    return state;
}

// The same keys are written whatever is known, with null for the unknown, so a subscriber can rely
// on the shape. The track's length is not part of CarState and is always null.
QByteArray raceJson(const CarState& state)
{
    QJsonObject track{{QStringLiteral("name"), json(state.trackName)},
                      {QStringLiteral("length"), QJsonValue::Null}};
    QJsonObject session{{QStringLiteral("num"), state.sessionNum < 0 ? QJsonValue(QJsonValue::Null)
                                                                     : QJsonValue(state.sessionNum)},
                        {QStringLiteral("type"), json(state.sessionType)},
                        {QStringLiteral("laps"), json(state.sessionLaps)},
                        {QStringLiteral("time"), json(state.sessionTime)},
                        {QStringLiteral("timeRemain"), json(state.timeRemain)},
                        {QStringLiteral("lapsRemain"), json(state.lapsRemain)},
                        {QStringLiteral("flag"), json(state.flag)}};
    QJsonObject player{{QStringLiteral("position"), json(state.position)},
                       {QStringLiteral("classPosition"), json(state.classPosition)},
                       {QStringLiteral("lap"), json(state.lap)},
                       {QStringLiteral("lapsCompleted"), json(state.lapsCompleted)},
                       {QStringLiteral("lastLap"), json(state.lastLap)},
                       {QStringLiteral("bestLap"), json(state.bestLap)},
                       {QStringLiteral("onPitRoad"), state.onPitRoad}};
    QJsonObject fuel{{QStringLiteral("level"), json(state.fuel)}};
    // "gone" is a link that is open without live data; "never" is no open link.
    const char* simulator = state.live ? "running" : (state.linkOpen ? "gone" : "never");
    return compact({{QStringLiteral("state"), QLatin1String(simulator)},
                    {QStringLiteral("tick"), state.tick},
                    {QStringLiteral("track"), track},
                    {QStringLiteral("session"), session},
                    {QStringLiteral("player"), player},
                    {QStringLiteral("fuel"), fuel}});
}

// One call can give several events, in the order session, flag, lap, pit. The first live state
// only sets the baseline.
std::vector<CarEvent> CarEventTracker::next(const CarState& state)
{
    std::vector<CarEvent> events;
    const auto add = [&events, &state](const char* kind, QJsonObject members) {
        members.insert(QStringLiteral("tick"), state.tick);
        events.push_back({QLatin1String(kind), compact(members)});
    };
    // Forgetting the state here makes the next live one a new baseline, so changes across the gap
    // give no events.
    if (!state.live) {
        previous.reset();
        fuelAtLapStart.reset();
        return events;
    }
    if (!previous) {
        previous = state;
        fuelAtLapStart = state.fuel;
        return events;
    }
    // A reference into previous, which is therefore overwritten only at the end, after all
    // comparisons.
    const CarState& before = *previous;
    if (state.sessionNum != before.sessionNum || state.sessionType != before.sessionType) {
        add("session", {{QStringLiteral("num"), state.sessionNum},
                        {QStringLiteral("type"), json(state.sessionType)},
                        {QStringLiteral("previousNum"), before.sessionNum},
                        {QStringLiteral("previousType"), json(before.sessionType)}});
        // Fuel used before the change must not count towards a lap of the new session.
        fuelAtLapStart = state.fuel;
    }
    if (state.flag != before.flag) {
        add("flag", {{QStringLiteral("flag"), json(state.flag)},
                     {QStringLiteral("previous"), json(before.flag)}});
    }
    // Counts of different sessions are not compared. A count that rises by two between states
    // gives one event, with the newer number.
    if (state.lapsCompleted && before.lapsCompleted && *state.lapsCompleted > *before.lapsCompleted &&
        state.sessionNum == before.sessionNum) {
        std::optional<double> used;
        // 40.0 at the start and 37.25 now give 2.75 used; 10 at the start and 50 now give null.
        if (fuelAtLapStart && state.fuel && *fuelAtLapStart >= *state.fuel)
            used = *fuelAtLapStart - *state.fuel; // a refuel during the lap leaves it unknown
        add("lap", {{QStringLiteral("lap"), *state.lapsCompleted},
                    {QStringLiteral("time"), json(state.lastLap)},
                    {QStringLiteral("fuelUsed"), json(used)},
                    {QStringLiteral("fuel"), json(state.fuel)}});
        fuelAtLapStart = state.fuel;
    }
    if (state.onPitRoad != before.onPitRoad) {
        add("pit", {{QStringLiteral("pit"), QLatin1String(state.onPitRoad ? "entry" : "exit")},
                    {QStringLiteral("lap"), json(state.lap)},
                    {QStringLiteral("fuel"), json(state.fuel)}});
    }
    previous = state;
    return events;
}
