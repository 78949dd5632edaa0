/*
 * Copies simulator variables from a raw sample into the fields of a SimSnapshot. The constructor
 * does the slow part once, turning each name into its index in the layout; read() then only uses
 * those stored indices. The feed thread makes a new reader when a record's layout object changes,
 * and calls read() for each sample it publishes.
 */
#include "feed/TelemetrySample.h"

#include "feed/SimSnapshot.h"
#include "telemetry/SampleValues.h"

namespace {
// The variables in the order of TelemetrySample's indices.
enum Value
{
    // Each enumerator is a position in both Names and index, so a variable is added or moved in
    // the enum and in Names together. A mismatch still compiles and puts one variable's value into
    // another's field.
    SessionTime,
    SessionNum,
    SessionLapsRemain,
    SessionFlags,
    DisplayUnits,
    IsOnTrack,
    IsReplayPlaying,
    PlayerCarPosition,
    PlayerCarClassPosition,
    PlayerCarIdx,
    RaceLaps,
    TrackTempCrew,
    AirTemp,
    WeatherType,
    Skies,
    AirDensity,
    AirPressure,
    WindVel,
    WindDir,
    RelativeHumidity,
    FogLevel,
    FuelLevel,
    FuelLevelPct,
    FuelUsePerHour,
};

const char* const Names[TelemetrySample::ValueCount] = {
    "SessionTime",   "SessionNum",     "SessionLapsRemain", "SessionFlags",
    "DisplayUnits",  "IsOnTrack",      "IsReplayPlaying",   "PlayerCarPosition",
    "PlayerCarClassPosition", "PlayerCarIdx", "RaceLaps",   "TrackTempCrew",
    "AirTemp",       "WeatherType",    "Skies",             "AirDensity",
    "AirPressure",   "WindVel",        "WindDir",           "RelativeHumidity",
    "FogLevel",      "FuelLevel",      "FuelLevelPct",      "FuelUsePerHour",
};
} // namespace

signed char lowByte(int value)
{
    // Going through unsigned keeps the mask well defined for negative input: -2 becomes 254 here
    // and comes out as -2 again.
    const auto byte = static_cast<unsigned char>(static_cast<unsigned int>(value) & 0xFFu);
    // Bytes above 127 wrap to the negative half by subtraction: 200 gives 200 - 256 = -56.
    return static_cast<signed char>(byte <= 127 ? byte : byte - 256);
}

// Only a reference to the layout is kept, so the layout must outlive this object; TelemetryFeed
// holds it in telemetryLayout for that.
TelemetrySample::TelemetrySample(const simlink::Layout& layout) : layout(layout)
{
    for (int i = 0; i < ValueCount; ++i)
        index[static_cast<std::size_t>(i)] = layout.indexOf(Names[i]);
}

// Fields not assigned here keep what the caller put in the snapshot, which is how publishSample()
// carries session values from one record to the next.
void TelemetrySample::read(simlink::ByteView sample, SimSnapshot& snapshot) const
{
    const auto at = [this](Value value) { return index[static_cast<std::size_t>(value)]; };
    const auto asInt = [&](Value value) { return telemetry::sampleInt(layout, sample, at(value), 0); };
    const auto asFloat = [&](Value value) {
        return telemetry::sampleFloat(layout, sample, at(value), 0);
    };
    const auto asBool = [&](Value value) {
        return telemetry::sampleBool(layout, sample, at(value), 0);
    };

    snapshot.SessionTime = telemetry::sampleDouble(layout, sample, at(SessionTime), 0);
    // publishSample() compares this number with the one from its last session read, so it has to
    // be filled in before that check.
    snapshot.SessionNum = asInt(SessionNum);
    snapshot.SessionLapsRemain = asInt(SessionLapsRemain);
    snapshot.SessionFlags = asInt(SessionFlags);
    snapshot.DisplayUnits = lowByte(asInt(DisplayUnits));
    snapshot.IsOnTrack = asBool(IsOnTrack);
    snapshot.IsReplayPlaying = asBool(IsReplayPlaying);
    snapshot.PlayerCarPosition = asInt(PlayerCarPosition);
    snapshot.PlayerCarClassPosition = asInt(PlayerCarClassPosition);
    snapshot.PlayerCarIdx = asInt(PlayerCarIdx);
    snapshot.RaceLaps = asInt(RaceLaps);
    snapshot.TrackTempCrew = asFloat(TrackTempCrew);
    snapshot.AirTemp = asFloat(AirTemp);
    snapshot.WeatherType = lowByte(asInt(WeatherType));
    snapshot.Skies = lowByte(asInt(Skies));
    snapshot.AirDensity = asFloat(AirDensity);
    snapshot.AirPressure = asFloat(AirPressure);
    snapshot.WindVel = asFloat(WindVel);
    snapshot.WindDir = asFloat(WindDir);
    snapshot.RelativeHumidity = asFloat(RelativeHumidity);
    snapshot.FogLevel = asFloat(FogLevel);
    snapshot.FuelLevel = asFloat(FuelLevel);
    snapshot.FuelLevelPct = asFloat(FuelLevelPct);
    snapshot.FuelUsePerHour = asFloat(FuelUsePerHour);
}
