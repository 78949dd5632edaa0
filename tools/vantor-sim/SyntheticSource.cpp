/*
 * Plays a race weekend tick by tick and turns each tick into a telemetry record with a matching
 * session text. nextSample() lets advance() move the phase, laps and fuel by one tick, then works
 * out positions, flags, weather and driving from those counters and writes them by name into the
 * layout from buildLayout(); writeField() adds the arrays indexed by car. advance() calls
 * completeLap() at the end of a lap and rebuildText() when the phase or the lap count changed, so
 * after construction the text and its revision change only inside nextSample().
 */
#include "tools/vantor-sim/SyntheticSource.h"

#include "telemetry/LayoutWriter.h"
#include "tools/vantor-sim/RecordWriter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace vsim {

namespace {

constexpr double Pi = 3.14159265358979323846;
constexpr std::int32_t FlagCheckered = 0x1;
constexpr std::int32_t FlagWhite = 0x2;
constexpr std::int32_t FlagGreen = 0x4;
constexpr std::int32_t FlagServicible = 0x40000;
// Bit 31 is the sign bit, so this constant is negative as an std::int32_t; nextSample() casts the
// combined flags to unsigned before writing them, which keeps the bit pattern.
constexpr std::int32_t FlagStartLights = std::int32_t(0x80000000u);
constexpr int UnlimitedLaps = 32767;
constexpr std::uint32_t PitLimiterOn = 0x10;
constexpr std::uint32_t PitServiceTyres = 0x0F;
constexpr std::uint32_t PitServiceFuel = 0x10;
// From this race lap on the driver has asked for tyres and fuel.
constexpr int PitServiceFromLap = 6;
// Seconds between neighbouring cars in the running order.
constexpr double CarGapSeconds = 1.5;
// The race cars other than the player, in their running order.
constexpr int OtherCars[] = {1, 3, 4, 5, 6};

// Declares the variables that nextSample() and writeField() fill by name, so names, types and
// entry counts have to agree between here and there. Variables with the unit "%" hold a share
// where 1 is the whole, not 100: humidity is written as about 0.55.
telemetry::Layout buildLayout()
{
    constexpr auto TypeBool = telemetry::VarType::Bool;
    constexpr auto TypeInt = telemetry::VarType::Int;
    constexpr auto TypeBitField = telemetry::VarType::BitField;
    constexpr auto TypeFloat = telemetry::VarType::Float;
    constexpr auto TypeDouble = telemetry::VarType::Double;
    telemetry::LayoutBuilder b(SyntheticSource::TickRate);
    b.add("SessionTime", TypeDouble, "s", "Seconds since session start");
    b.add("SessionNum", TypeInt, "", "Session number");
    b.add("SessionLapsRemain", TypeInt, "", "Laps left till session ends");
    b.add("SessionFlags", TypeBitField, "", "Session flags");
    b.add("DisplayUnits", TypeInt, "", "Units shown: 0 imperial, 1 metric");
    b.add("PlayerCarPosition", TypeInt, "", "Player's position in the race");
    b.add("PlayerCarClassPosition", TypeInt, "", "Player's position in its class");
    b.add("PlayerCarIdx", TypeInt, "", "Player's car index");
    b.add("RaceLaps", TypeInt, "", "Laps completed in the session");
    b.add("Lap", TypeInt, "", "Lap being driven");
    b.add("TrackTempCrew", TypeFloat, "C", "Track temperature measured by the crew");
    b.add("AirTemp", TypeFloat, "C", "Air temperature");
    b.add("WeatherType", TypeInt, "", "Weather: 0 constant, 1 dynamic");
    b.add("Skies", TypeInt, "", "Skies: 0 clear to 3 overcast");
    b.add("AirDensity", TypeFloat, "kg/m^3", "Air density");
    b.add("AirPressure", TypeFloat, "Pa", "Air pressure");
    b.add("WindVel", TypeFloat, "m/s", "Wind speed");
    b.add("WindDir", TypeFloat, "rad", "Wind direction");
    b.add("RelativeHumidity", TypeFloat, "%", "Relative humidity, 0 to 1");
    b.add("FogLevel", TypeFloat, "%", "Fog level, 0 to 1");
    b.add("FuelLevel", TypeFloat, "l", "Fuel in the tank");
    b.add("FuelLevelPct", TypeFloat, "%", "Fuel in the tank, 0 to 1 of full");
    b.add("FuelUsePerHour", TypeFloat, "kg/h", "Fuel use");
    b.add("LapDistPct", TypeFloat, "%", "Share of the lap driven, 0 to 1");
    b.add("Speed", TypeFloat, "m/s", "Car speed");
    b.add("IsOnTrack", TypeBool, "", "The car is on track");
    b.add("IsReplayPlaying", TypeBool, "", "A replay is playing");
    // What a dashboard shows.
    b.add("RPM", TypeFloat, "revs/min", "Engine revolutions a minute");
    b.add("Gear", TypeInt, "", "Gear: -1 reverse, 0 neutral, 1 and up forward");
    b.add("Throttle", TypeFloat, "%", "Throttle pedal, 0 off to 1 full");
    b.add("Brake", TypeFloat, "%", "Brake pedal, 0 off to 1 full");
    b.add("LapCurrentLapTime", TypeFloat, "s", "Time of the lap being driven");
    b.add("LapLastLapTime", TypeFloat, "s", "Time of the last lap; 0 before the first");
    b.add("LapBestLapTime", TypeFloat, "s", "Best lap of the session; 0 before the first");
    b.add("PlayerCarMyIncidentCount", TypeInt, "", "Player's incident points this session");
    b.add("EngineWarnings", TypeBitField, "irsdk_EngineWarnings",
          "Engine warning lights; 0x10 pit speed limiter on");
    b.add("PitSvFlags", TypeBitField, "irsdk_PitSvFlags",
          "Pit service asked for: 0x01-0x08 tyres, 0x10 fuel fill");
    b.add("dpFuelFill", TypeFloat, "", "Pit service fuel fill: 1 asked for, 0 not");
    b.add("OnPitRoad", TypeBool, "", "The player's car is on pit road");
    constexpr int Field = SyntheticSource::FieldSize;
    b.add("CarIdxLapDistPct", TypeFloat, "%", "Share of the lap driven by car index; -1 away",
          Field);
    b.add("CarIdxPosition", TypeInt, "", "Position by car index; 0 none", Field);
    b.add("CarIdxClassPosition", TypeInt, "", "Class position by car index; 0 none", Field);
    b.add("CarIdxLap", TypeInt, "", "Lap being driven by car index", Field);
    b.add("CarIdxF2Time", TypeFloat, "s", "Time behind the leader by car index", Field);
    b.add("CarIdxOnPitRoad", TypeBool, "", "On pit road by car index", Field);
    return b.finish();
}


} // namespace

SyntheticSource::SyntheticSource() : sampleLayout(buildLayout())
{
    // Built here because advance() rebuilds the text only on a change; a reader finds a complete
    // text with revision 1 before the first sample.
    rebuildText();
}

std::string SyntheticSource::description() const
{
    return "synthetic session at kestrel bay (practice " + std::to_string(PracticeSeconds) +
           " s, race " + std::to_string(RaceLaps) + " laps of " + std::to_string(LapSeconds) +
           " s)";
}

// Moves the state on by one tick. The phase switch comes before the counting, so a new session's
// first sample has sessionTicks 1, not 0. Practice lasts 150 * 60 = 9000 ticks, exactly five laps
// of 1800: the sample at tick 9000 still shows practice with five laps done, and the next is tick
// 1 of the race.
void SyntheticSource::advance()
{
    const Phase before = phase;
    const int lapsBefore = lapsDone;
    // A phase ends on the tick after its last one, so that last one is seen.
    if (phase == Phase::Practice && sessionTicks >= PracticeSeconds * TickRate) {
        phase = Phase::Race;
        // SessionTime starts again with the new session number. The fuel is left alone: the race
        // starts with what practice left in the tank.
        sessionTicks = 0;
        lapTicks = 0;
        lapsDone = 0;
        lastLapTime = bestLapTime = 0.0;
        incidents = 0;
    } else if (phase == Phase::Race && lapsDone >= RaceLaps) {
        phase = Phase::CoolDown;
        // sessionTicks, lapsDone and the lap times stay, as the cool-down belongs to the race
        // session: SessionTime runs on and SessionNum remains 1.
        coolDownTicks = 0;
    } else if (phase == Phase::CoolDown && coolDownTicks >= CoolDownSeconds * TickRate) {
        // The next weekend starts with the tank filled as before.
        phase = Phase::Practice;
        sessionTicks = 0;
        lapTicks = 0;
        lapsDone = 0;
        fuel = StartFuelLtr;
        lastLapTime = bestLapTime = 0.0;
        incidents = 0;
    }
    // Not reset with the sessions, unlike sessionTicks: the weather is computed from it and so
    // drifts on without a jump when the session changes.
    ++totalTicks;
    ++sessionTicks;
    if (phase == Phase::CoolDown) {
        ++coolDownTicks;
    } else if (++lapTicks >= LapSeconds * TickRate) {
        lapTicks = 0;
        ++lapsDone;
        // Has to follow the raising of lapsDone, since it picks the lap time and the incidents by
        // the number of the lap just finished.
        completeLap();
    }

    const double lapShare = double(lapTicks) / (LapSeconds * TickRate);
    // Three full waves a lap, between 0 and 1. nextSample() repeats this formula for Throttle;
    // change both together, or the published fuel use no longer fits the pedal.
    const double throttle = 0.5 + 0.5 * std::sin(2.0 * Pi * 3.0 * lapShare);
    fuelUse = phase == Phase::CoolDown ? 1.2f : float(18.0 + 16.0 * throttle);
    // From kg per hour to litres per tick: full throttle uses 34 kg/h, which at 0.75 kg/l is about
    // 45.3 l/h or 0.00021 l a tick. The level stops at 0, and an empty tank does not slow the car.
    const double litresPerTick = fuelUse / FuelKgPerLtr / 3600.0 / TickRate;
    fuel = std::max(0.0f, float(fuel - litresPerTick));

    if (phase != before || lapsDone != lapsBefore)
        rebuildText();
}

void SyntheticSource::completeLap()
{
    // Lap times a few tenths either side of the lap's length, as a driver's vary.
    lastLapTime = LapSeconds + 0.4 * std::sin(2.3 * lapsDone + (phase == Phase::Race ? 1.0 : 0.0));
    // A best of 0 means no lap yet and must stay out of the minimum, or it would win every time.
    // The first practice lap gives 30 + 0.4 * sin(2.3), about 30.30 s, and the second about 29.60
    // s, the new best. These times are only reported: a lap still lasts exactly 1800 ticks.
    bestLapTime = bestLapTime > 0.0 ? std::min(bestLapTime, lastLapTime) : lastLapTime;
    // A touch in practice, a spin and an off in the race.
    if ((phase == Phase::Practice && lapsDone == 2) || (phase == Phase::Race && lapsDone == 3))
        incidents += 2;
    if (phase == Phase::Race && lapsDone == 7)
        incidents += 1;
}

namespace {

// The CarIdx arrays: the pace car away (index 0), the player at its
// position and the others around it in a fixed order, each a fixed gap
// apart on the track; after the race all of them in the pits.
void writeField(RecordWriter& w, int playerPosition, double playerProgress, bool onTrack,
                bool playerOnPitRoad)
{
    constexpr int Player = SyntheticSource::PlayerCarIdx;
    w.put("CarIdxLapDistPct", -1.0, 0);
    constexpr int RaceCars = SyntheticSource::FieldSize - 1;
    // The loop below takes one entry of OtherCars for each slot but the player's, so the array
    // must be exactly one shorter than the number of race cars.
    static_assert(sizeof OtherCars / sizeof OtherCars[0] == RaceCars - 1);
    int order[RaceCars];
    // Position 0, not placed yet, gives slot 0. The clamp guarantees that one slot is the
    // player's; without it the loop would read past the end of OtherCars. Position 3 gives the
    // order 1, 3, 2, 4, 5, 6.
    const int playerSlot = std::clamp(playerPosition - 1, 0, RaceCars - 1);
    for (int slot = 0, other = 0; slot < RaceCars; ++slot)
        order[slot] = slot == playerSlot ? Player : OtherCars[other++];
    for (int slot = 0; slot < RaceCars; ++slot) {
        const int car = order[slot];
        const double behind = CarGapSeconds * slot;
        // One slot is 1.5 s of a 30 s lap, or 0.05 laps. With the player in slot 2 at 4.30 laps,
        // the leader is at 4.40 and the last car at 4.15. The lower bound keeps cars behind the
        // player from going below 0 at the start of a session.
        double progress = std::max(
            0.0, playerProgress + CarGapSeconds * (playerSlot - slot) / SyntheticSource::LapSeconds);
        // A share just below 1 that a float would round up to 1 is the next lap's start.
        if (float(progress - std::floor(progress)) >= 1.0f)
            progress = std::floor(progress) + 1.0;
        const int position = playerPosition > 0 ? slot + 1 : 0;
        w.put("CarIdxPosition", position, car);
        w.put("CarIdxClassPosition", position, car);
        w.put("CarIdxF2Time", position > 0 ? behind : 0.0, car);
        w.put("CarIdxLap", onTrack ? std::floor(progress) + 1 : std::floor(progress), car);
        w.put("CarIdxLapDistPct", onTrack ? progress - std::floor(progress) : -1.0, car);
        w.put("CarIdxOnPitRoad", playerOnPitRoad ? 1 : 0, car); // all in after the race
    }
}

} // namespace

void SyntheticSource::nextSample(std::vector<std::uint8_t>& record)
{
    advance();
    RecordWriter w(sampleLayout, record);
    const double total = double(totalTicks) / TickRate;
    const double lapShare = double(lapTicks) / (LapSeconds * TickRate);
    const bool onTrack = phase != Phase::CoolDown;

    int position = 0;
    std::int32_t flags = FlagServicible;
    int lapsRemain = UnlimitedLaps;
    switch (phase) {
    case Phase::Practice:
        position = lapsDone == 0 ? 0 : std::max(1, 5 - lapsDone);
        flags |= FlagGreen;
        break;
    case Phase::Race:
        // The player gains a place every two laps: 6 at the start, 5 after lap 2, 2 after lap 8.
        // After lap 10 the formula alone would give 1; the lower bound holds 2, and the cool-down
        // repeats that result so the position does not jump.
        position = std::max(2, 6 - lapsDone / 2);
        flags |= FlagGreen;
        if (sessionTicks < 5 * TickRate)
            flags |= FlagStartLights; // the highest bit, as readers must cope with it
        if (lapsDone == RaceLaps - 1)
            flags |= FlagWhite;
        lapsRemain = RaceLaps - lapsDone;
        break;
    case Phase::CoolDown:
        position = std::max(2, 6 - RaceLaps / 2);
        flags |= FlagCheckered;
        lapsRemain = 0;
        break;
    }

    w.put("SessionTime", double(sessionTicks) / TickRate);
    w.put("SessionNum", phase == Phase::Practice ? 0 : 1);
    w.put("SessionLapsRemain", lapsRemain);
    w.putBits("SessionFlags", std::uint32_t(flags));
    w.put("DisplayUnits", 1);
    w.put("PlayerCarPosition", position);
    w.put("PlayerCarClassPosition", position);
    w.put("PlayerCarIdx", PlayerCarIdx);
    w.put("RaceLaps", lapsDone);
    w.put("Lap", onTrack ? lapsDone + 1 : lapsDone);
    w.put("TrackTempCrew", 31.5 + 3.0 * std::sin(total / 900.0));
    w.put("AirTemp", 21.0 + 1.5 * std::sin(total / 1300.0));
    w.put("WeatherType", 1);
    w.put("Skies", int(total / 300.0) % 3);
    w.put("AirDensity", 1.19 - 0.01 * std::sin(total / 1300.0));
    w.put("AirPressure", 100900.0 + 150.0 * std::sin(total / 2000.0));
    w.put("WindVel", 3.0 + 1.2 * std::sin(total / 45.0));
    w.put("WindDir", std::fmod(0.8 + total / 600.0, 2.0 * Pi));
    w.put("RelativeHumidity", 0.55 + 0.05 * std::sin(total / 700.0));
    w.put("FogLevel", 0.0);
    w.put("FuelLevel", fuel);
    w.put("FuelLevelPct", fuel / FuelMaxLtr);
    w.put("FuelUsePerHour", fuelUse);
    w.put("LapDistPct", onTrack ? lapShare : 0.0);
    w.put("IsOnTrack", onTrack ? 1 : 0);
    w.put("IsReplayPlaying", 0);

    // The driving: speed follows the throttle, the gear the speed, the
    // revolutions the speed within the gear. After the race the car stands
    // in its pit box, engine idling, limiter on.
    const bool onPitRoad = phase == Phase::CoolDown;
    const double throttle = onTrack ? 0.5 + 0.5 * std::sin(2.0 * Pi * 3.0 * lapShare) : 0.0;
    const double speed = onTrack ? 42.0 + 14.0 * std::sin(2.0 * Pi * 3.0 * lapShare) : 0.0;
    // Speed runs from 28 to 56 m/s, so gears 3 to 6 are used. A gear ends at 12 + 8 * gear m/s,
    // the divisor in the next line: 42 m/s is gear 4 and gives 7800 * 42 / 44, about 7445 rpm.
    // Keep the 12 and 8 equal in both lines, or the revolutions no longer climb towards the blink
    // point before each upshift.
    const int gear = onTrack ? std::clamp(1 + int((speed - 12.0) / 8.0), 1, 6) : 0;
    const double rpm = gear > 0 ? double(ShiftLightBlinkRPM) * speed / (12.0 + 8.0 * gear) : 900.0;
    w.put("Speed", speed);
    w.put("Throttle", throttle);
    w.put("Brake", onTrack ? std::max(0.0, 0.25 - throttle) * 4.0 : 0.0);
    w.put("Gear", gear);
    w.put("RPM", rpm);
    w.put("OnPitRoad", onPitRoad ? 1 : 0);
    w.putBits("EngineWarnings", onPitRoad ? PitLimiterOn : 0u);
    // lapsDone counts finished laps, so the request appears while Lap reads 7. It is only
    // reported: advance() neither stops the car nor adds fuel for it.
    const bool service = phase == Phase::Race && lapsDone >= PitServiceFromLap;
    w.putBits("PitSvFlags", service ? PitServiceTyres | PitServiceFuel : 0u);
    w.put("dpFuelFill", service ? 1.0 : 0.0);
    w.put("LapCurrentLapTime", onTrack ? double(lapTicks) / TickRate : 0.0);
    w.put("LapLastLapTime", lastLapTime);
    w.put("LapBestLapTime", bestLapTime);
    w.put("PlayerCarMyIncidentCount", incidents);
    writeField(w, position, lapsDone + (onTrack ? lapShare : 0.0), onTrack, onPitRoad);
}

// Writes the whole text anew. The accented letters are single Windows-1252 bytes, so the text is
// not valid UTF-8. A hex escape takes in every hex digit that follows it, so a next letter from a
// to f would need the literal split there.
void SyntheticSource::rebuildText()
{
    // During practice its own entry counts lapsDone and the race shows -1. Afterwards lapsDone
    // belongs to the race, so practice shows its fixed total, 150 / 30 = 5 laps.
    const bool practice = phase == Phase::Practice;
    char fuelLines[256];
    std::snprintf(fuelLines, sizeof fuelLines,
                  " DriverCarFuelKgPerLtr: %.3f\n DriverCarFuelMaxLtr: %.3f\n"
                  " DriverCarMaxFuelPct: %.3f\n",
                  double(FuelKgPerLtr), double(FuelMaxLtr), 1.0);
    char shiftLines[256];
    std::snprintf(shiftLines, sizeof shiftLines,
                  " DriverCarSLFirstRPM: %d.000\n DriverCarSLShiftRPM: %d.000\n"
                  " DriverCarSLLastRPM: %d.000\n DriverCarSLBlinkRPM: %d.000\n",
                  ShiftLightFirstRPM, ShiftLightShiftRPM, ShiftLightLastRPM, ShiftLightBlinkRPM);
    // The simulator writes Windows-1252; one driver's name shows it.
    text = "---\n"
           "WeekendInfo:\n"
           " TrackName: kestrelbay gp\n"
           " TrackID: 9001\n"
           " TrackLength: 2.45 km\n"
           " TrackDisplayName: Kestrel Bay Circuit\n"
           " TrackDisplayShortName: Kestrel Bay\n"
           " TrackConfigName: Grand Prix\n"
           " TrackCity: Port Kestrel\n"
           " TrackCountry: Vantoria\n"
           " TrackNumTurns: 11\n"
           " TrackType: road course\n"
           " EventType: Test\n"
           " SimMode: full\n"
           " WeekendOptions:\n"
           "  NumStarters: 8\n"
           "  WeatherType: Dynamic\n"
           "  TimeOfDay: 2:30 pm\n"
           "\n"
           "SessionInfo:\n"
           " Sessions:\n"
           " - SessionNum: 0\n"
           "   SessionLaps: unlimited\n"
           "   SessionTime: " +
           std::to_string(PracticeSeconds) +
           ".0000 sec\n"
           "   SessionNumLapsToAvg: 0\n"
           "   SessionType: Practice\n"
           "   SessionName: PRACTICE\n"
           "   ResultsLapsComplete: " +
           std::to_string(practice ? lapsDone : PracticeSeconds / LapSeconds) +
           "\n"
           " - SessionNum: 1\n"
           "   SessionLaps: " +
           std::to_string(RaceLaps) +
           "\n"
           "   SessionTime: unlimited\n"
           "   SessionNumLapsToAvg: 0\n"
           "   SessionType: Race\n"
           "   SessionName: RACE\n"
           "   ResultsLapsComplete: " +
           (practice ? std::string("-1") : std::to_string(lapsDone)) +
           "\n"
           "\n"
           "DriverInfo:\n"
           " DriverCarIdx: " +
           std::to_string(PlayerCarIdx) +
           "\n"
           " DriverUserID: 100002\n" +
           fuelLines + shiftLines + " DriverCarEstLapTime: " + std::to_string(LapSeconds) +
           ".0000\n"
           " Drivers:\n"
           " - CarIdx: 0\n"
           "   UserName: Pace Car\n"
           "   CarNumber: \"0\"\n"
           "   CarIsPaceCar: 1\n"
           " - CarIdx: 1\n"
           "   UserName: J\xE9r\xF4me Testard\n"
           "   CarNumber: \"7\"\n"
           " - CarIdx: 2\n"
           "   UserName: Vantor Demo\n"
           "   CarNumber: \"42\"\n"
           " - CarIdx: 3\n"
           "   UserName: Sam Placeholder\n"
           "   CarNumber: \"11\"\n"
           " - CarIdx: 4\n"
           "   UserName: Ria Example\n"
           "   CarNumber: \"23\"\n"
           " - CarIdx: 5\n"
           "   UserName: Tomas Standin\n"
           "   CarNumber: \"5\"\n"
           " - CarIdx: 6\n"
           "   UserName: Noor Mockford\n"
           "   CarNumber: \"88\"\n"
           "\n"
           "...\n";
    // Counts rebuilds, not differences: entering the cool-down raises it although the text comes
    // out the same.
    ++revision;
}

} // namespace vsim
