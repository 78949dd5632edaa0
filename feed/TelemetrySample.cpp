#include "feed/TelemetrySample.h"

#include "feed/SimSnapshot.h"
#include "simlink/SimulatorLink.h"

signed char lowByte(int value)
{
    const auto byte = static_cast<unsigned char>(static_cast<unsigned int>(value) & 0xFFu);
    return static_cast<signed char>(byte <= 127 ? byte : byte - 256);
}

void readTelemetry(const SimulatorLink& link, SimSnapshot& snapshot)
{
    // Looked up anew every sample: a restarted simulator may publish its
    // variables in another order.
    const auto asInt = [&link](const char* name) {
        return link.readInt(link.variableIndex(name), 0);
    };
    const auto asFloat = [&link](const char* name) {
        return link.readFloat(link.variableIndex(name), 0);
    };
    const auto asBool = [&link](const char* name) {
        return link.readBool(link.variableIndex(name), 0);
    };

    snapshot.SessionTime = link.readDouble(link.variableIndex("SessionTime"), 0);
    snapshot.SessionNum = asInt("SessionNum");
    snapshot.SessionLapsRemain = asInt("SessionLapsRemain");
    snapshot.SessionFlags = asInt("SessionFlags");
    snapshot.DisplayUnits = lowByte(asInt("DisplayUnits"));
    snapshot.IsOnTrack = asBool("IsOnTrack");
    snapshot.IsReplayPlaying = asBool("IsReplayPlaying");
    snapshot.PlayerCarPosition = asInt("PlayerCarPosition");
    snapshot.PlayerCarClassPosition = asInt("PlayerCarClassPosition");
    snapshot.PlayerCarIdx = asInt("PlayerCarIdx");
    snapshot.RaceLaps = asInt("RaceLaps");
    snapshot.TrackTempCrew = asFloat("TrackTempCrew");
    snapshot.AirTemp = asFloat("AirTemp");
    snapshot.WeatherType = lowByte(asInt("WeatherType"));
    snapshot.Skies = lowByte(asInt("Skies"));
    snapshot.AirDensity = asFloat("AirDensity");
    snapshot.AirPressure = asFloat("AirPressure");
    snapshot.WindVel = asFloat("WindVel");
    snapshot.WindDir = asFloat("WindDir");
    snapshot.RelativeHumidity = asFloat("RelativeHumidity");
    snapshot.FogLevel = asFloat("FogLevel");
    snapshot.FuelLevel = asFloat("FuelLevel");
    snapshot.FuelLevelPct = asFloat("FuelLevelPct");
    snapshot.FuelUsePerHour = asFloat("FuelUsePerHour");
}
