/*
 * Runs a small repeatable race and gives each sample twice: as telemetry values in the record and
 * as exact figures in the truth. A sample advances the clock by one tick, moves the cars, handles
 * line crossings, rebuilds the truth and then fills the record. Lap, position and gap all derive
 * from a car's progress, which counts laps, so 3.25 is a quarter into the fourth lap. Once a truth
 * file is open, each sample also ends with a JSON line.
 */
#include "tools/vantor-sim/ScriptedRace.h"

#include "telemetry/LayoutWriter.h"
#include "tools/vantor-sim/RecordWriter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace vsim {
namespace {

constexpr std::uint32_t FlagCheckered = 0x1, FlagGreen = 0x4, FlagYellow = 0x8,
                        FlagCaution = 0x4000;
constexpr int SurfaceNotInWorld = -1, SurfaceInPitStall = 1, SurfaceOnTrack = 3;
// The player's pit road: from this share of the in-lap to that of the out-lap.
constexpr double PitEntry = 0.92, PitBox = 0.97, PitExit = 0.08;
constexpr double PitSpeed = 0.5; // of the racing speed

// The race cars: index, pace, start slot (0 on pole).
struct Entry
{
    int carIdx;
    // Seconds per lap, so the smaller value is the faster car.
    double pace;
};
// The player's car 2 starts fourth, 0.004 laps behind the slower car 4, and passes it after about
// 9 seconds. Car 6 needs 40 seconds a lap, so the leader laps it before the end.
constexpr Entry Grid[] = {{1, 29.8}, {3, 29.85}, {4, 30.3}, {2, 29.9}, {5, 30.1}, {6, 40.0}};

// The names must match those nextSample writes, because a name missing here is skipped there
// without an error.
telemetry::Layout buildLayout()
{
    using telemetry::VarType;
    telemetry::LayoutBuilder b(ScriptedRace::TickRate);
    b.add("SessionTime", VarType::Double, "s", "Seconds since session start");
    b.add("SessionNum", VarType::Int, "", "Session number");
    b.add("SessionFlags", VarType::BitField, "irsdk_Flags", "Session flags");
    b.add("SessionTimeRemain", VarType::Double, "s", "Seconds left till session ends");
    b.add("SessionLapsRemainEx", VarType::Int, "", "Laps left till session ends");
    b.add("PlayerCarIdx", VarType::Int, "", "Player's car index");
    b.add("PlayerCarPosition", VarType::Int, "", "Player's position in the race");
    b.add("PlayerCarClassPosition", VarType::Int, "", "Player's position in its class");
    b.add("PlayerCarMyIncidentCount", VarType::Int, "", "Player's incident points");
    b.add("PlayerCarTowTime", VarType::Float, "s", "Seconds left of the tow");
    b.add("PlayerTrackSurface", VarType::Int, "irsdk_TrkLoc", "Where the player's car is");
    b.add("IsOnTrack", VarType::Bool, "", "The car is on track");
    b.add("OnPitRoad", VarType::Bool, "", "The player's car is on pit road");
    b.add("Lap", VarType::Int, "", "Lap being driven");
    b.add("LapCompleted", VarType::Int, "", "Laps completed");
    b.add("LapDistPct", VarType::Float, "%", "Share of the lap driven");
    b.add("LapCurrentLapTime", VarType::Float, "s", "Time of the lap being driven");
    b.add("LapLastLapTime", VarType::Float, "s", "Time of the last lap");
    b.add("LapBestLapTime", VarType::Float, "s", "Best lap of the session");
    b.add("FuelLevel", VarType::Float, "l", "Fuel in the tank");
    b.add("Speed", VarType::Float, "m/s", "Car speed");
    // One entry for each car index, so the index serves directly as the entry number, with the
    // pace car at 0.
    constexpr int N = ScriptedRace::FieldSize;
    b.add("CarIdxLap", VarType::Int, "", "Lap being driven by car index", N);
    b.add("CarIdxLapCompleted", VarType::Int, "", "Laps completed by car index", N);
    b.add("CarIdxLapDistPct", VarType::Float, "%", "Share of the lap by car index", N);
    b.add("CarIdxPosition", VarType::Int, "", "Position by car index", N);
    b.add("CarIdxClassPosition", VarType::Int, "", "Class position by car index", N);
    b.add("CarIdxOnPitRoad", VarType::Bool, "", "On pit road by car index", N);
    b.add("CarIdxTrackSurface", VarType::Int, "irsdk_TrkLoc", "Where the car is", N);
    b.add("CarIdxEstTime", VarType::Float, "s", "Estimated time from the line", N);
    b.add("CarIdxLastLapTime", VarType::Float, "s", "Last lap time by car index", N);
    b.add("CarIdxBestLapTime", VarType::Float, "s", "Best lap time by car index", N);
    return b.finish();
}

// The text is built once and stays the same for the whole race; the two kinds of race differ only
// in which limit is given and which is unlimited.
std::string sessionText(bool timed)
{
    // Names with characters YAML reserves, as real entrants have them.
    static const char* const Names[] = {"Pace Car",      "Ada Leclair",   "Vantor Demo",
                                        "Bo Cartwright", "Ce Okafor",     "Di Marchetti",
                                        "Ed Slowpoke"};
    static const char* const Teams[] = {"Pace Car", "@home Racing", "Vantor Demo",
                                        ",Comma Crew", "*Star Team", "Team: Red #5", "&Co"};
    std::string t = "---\nWeekendInfo:\n TrackName: kestrelbay gp\n TrackLength: 2.45 km\n"
                    " TrackDisplayName: Kestrel Bay Circuit\n\nSessionInfo:\n Sessions:\n"
                    " - SessionNum: 0\n";
    if (timed)
        t += "   SessionLaps: unlimited\n   SessionTime: " + std::to_string(int(ScriptedRace::TimedSeconds)) +
             ".0000 sec\n";
    else
        t += "   SessionLaps: " + std::to_string(ScriptedRace::RaceLaps) +
             "\n   SessionTime: unlimited\n";
    // The driver index, tank size and estimated lap time are written out here as text, so they
    // have to be changed together with PlayerCarIdx, TankLitres and NominalLap.
    t += "   SessionType: Race\n   SessionName: RACE\n\nDriverInfo:\n DriverCarIdx: 2\n"
         " DriverCarFuelMaxLtr: 30.000\n DriverCarMaxFuelPct: 1.000\n DriverCarEstLapTime: 30.0000\n"
         " Drivers:\n";
    // Names and Teams are indexed by car, so both need an entry for each of the FieldSize cars.
    for (int i = 0; i < ScriptedRace::FieldSize; ++i) {
        t += " - CarIdx: " + std::to_string(i) + "\n   UserName: " + Names[i] +
             "\n   TeamName: " + Teams[i] + "\n   CarNumber: \"" + std::to_string(i * 11) +
             "\"\n   CarClassID: " + (i == 0 ? "11" : "1") + "\n   CarClassShortName: " +
             (i == 0 ? "" : "GT3") + "\n   CarClassColor: 0xffda59\n   CarClassEstLapTime: 30.0000\n"
             "   IRating: " + std::to_string(1000 + 100 * i) + "\n   LicString: A 3.0" +
             std::to_string(i) + "\n   CarIsPaceCar: " + (i == 0 ? "1" : "0") +
             "\n   IsSpectator: 0\n";
    }
    t += "\n...\n";
    return t;
}


double share(double progress)
{
    // Rounds down rather than toward zero, so a car still short of the line at -0.004 is at 0.996
    // of the lap.
    return progress - std::floor(progress);
}

} // namespace

ScriptedRace::ScriptedRace(bool timed)
    : timed(timed), sampleLayout(buildLayout()), text(sessionText(timed))
{
    int slot = 0;
    for (const Entry& e : Grid) {
        Car c;
        c.carIdx = e.carIdx;
        c.pace = e.pace;
        // The grid stands behind the line, from -0.004 on pole to -0.024 in the last slot. The
        // first crossing therefore starts lap 1 and completes none.
        c.progress = -0.004 * (slot + 1);
        cars.push_back(c);
        ++slot;
    }
    // With indexes 1 to 6 and no gaps, sorting puts car i at place i - 1. The position lookups in
    // nextSample depend on this, so a changed grid must keep the indexes unbroken.
    std::sort(cars.begin(), cars.end(), [](const Car& a, const Car& b) { return a.carIdx < b.carIdx; });
}

std::string ScriptedRace::description() const
{
    return std::string("scripted race at kestrel bay (") +
           (timed ? std::to_string(int(TimedSeconds)) + " s" : std::to_string(RaceLaps) + " laps") +
           ", truth known)";
}

// Closes the car's lap at session time at, which lies within the current tick. Progress must have
// been moved past the line already, since the number of completed laps is read from it.
void ScriptedRace::crossed(Car& car, double at)
{
    const double time = at - car.lapStart;
    // The small addend absorbs rounding that would leave a finished lap just below its whole
    // number.
    const int lapsDone = int(std::floor(car.progress + 1e-9));
    if (lapsDone >= 1) {
        car.lastLap = time;
        // Zero stands for no lap yet, so it must not take part in the minimum.
        car.bestLap = car.bestLap > 0.0 ? std::min(car.bestLap, time) : time;
    }
    car.lapStart = at;
    if (car.carIdx == PlayerCarIdx) {
        if (lapsDone >= 1)
            now.playerLaps.push_back({lapsDone, time, lapFuelBurnt, !lapDirty});
        // Reset at the first crossing too, so that the run from the grid to the line does not
        // count toward lap 1.
        lapDirty = false;
        lapFuelBurnt = 0.0;
    }
    // The first crossing under the flag counts, and later ones leave it alone although the cars
    // drive on. Car 6 is at about 5.94 laps when the leader completes lap 8, so its result is 6.
    if (checkered && !car.finishedLaps)
        car.finishedLaps = lapsDone;
}

void ScriptedRace::movePlayer(Car& car, double dt)
{
    // Before the first crossing progress is negative and this is lap 0.
    const int lap = int(std::floor(car.progress)) + 1;
    const double pct = share(car.progress);
    // With PitLap 4 the pit road runs from progress 3.92 to 4.08, and the box is at 3.97.
    const bool inLap = lap == PitLap && pct >= PitEntry;
    const bool outLap = lap == PitLap + 1 && pct < PitExit;
    double speed = 1.0;
    // The car stands still here, so only pitDone can end this branch; after that it leaves at pit
    // speed through the next one.
    if (!pitDone && inLap && pct >= PitBox) {
        // In the box: fuel goes in at a steady rate, then off again.
        speed = 0.0;
        stoppedFor += dt;
        // 8 litres over 12 seconds at 60 ticks a second is 1/90 litre a tick, for about 720 ticks.
        fuel += PitFuel * dt / PitStopSeconds;
        if (stoppedFor >= PitStopSeconds)
            pitDone = true;
    } else if (inLap || (pitDone && outLap)) {
        speed = PitSpeed;
    }
    // Pace 29.9 at full speed gives about 0.00056 laps a tick, half that on pit road. Fuel burns
    // by distance, so standing in the box burns none.
    const double step = speed * dt / car.pace;
    car.progress += step;
    fuel -= FuelPerLap * step;
    // Burnt fuel is summed apart from the tank level, because refuelling would spoil a difference
    // between two levels.
    lapFuelBurnt += FuelPerLap * step;
}

void ScriptedRace::nextSample(std::vector<std::uint8_t>& record)
{
    const double dt = 1.0 / TickRate;
    // Both times come from the whole tick count rather than a running sum, so rounding errors do
    // not build up.
    const double before = double(ticks) / TickRate;
    ++ticks;
    const double t = double(ticks) / TickRate;

    // Chosen before any car moves, so the flag depends on who led on the way to the line. The
    // pointer stays valid because the loop changes the cars in place.
    const Car* leaderBefore = &*std::max_element(
        cars.begin(), cars.end(), [](const Car& a, const Car& b) { return a.progress < b.progress; });
    for (Car& c : cars) {
        const double was = c.progress;
        if (c.carIdx == PlayerCarIdx)
            movePlayer(c, dt);
        else
            c.progress += dt / c.pace;
        if (std::floor(c.progress) > std::floor(was)) {
            // Finds the crossing by straight interpolation: from 0.9998 to 1.0003 the line lies
            // 0.0002 / 0.0005 = 0.4 into the tick. The divisor cannot be zero, since the whole
            // part has just risen.
            const double at = before + (std::floor(c.progress) - was) / (c.progress - was) * dt;
            // The flag falls as the leader completes the distance, or at its
            // first crossing once the time has run out.
            if (&c == leaderBefore && !checkered) {
                const int done = int(std::floor(c.progress));
                if ((!timed && done >= RaceLaps) || (timed && at >= TimedSeconds))
                    checkered = true;
            }
            // Called after the flag is decided, so that the leader's own crossing already counts
            // as its finish.
            crossed(c, at);
        }
    }

    const Car& player = *std::find_if(cars.begin(), cars.end(),
                                      [](const Car& c) { return c.carIdx == PlayerCarIdx; });
    const double ppct = share(player.progress);
    const int plap = int(std::floor(player.progress)) + 1;
    // These tests repeat the pit conditions of movePlayer on the progress after the move, so the
    // two must be changed together.
    const bool pitRoad =
        (plap == PitLap && ppct >= PitEntry) || (plap == PitLap + 1 && ppct < PitExit && pitDone);
    const bool inBox = plap == PitLap && ppct >= PitBox && !pitDone;
    const bool yellow = t >= YellowFrom && t < YellowTo;
    const bool towed = t >= TowFrom && t < TowTo;
    // Set after the crossings, so this tick's state marks the lap now being driven and not one
    // just completed. The pit stop thus marks both the in-lap and the out-lap.
    if (pitRoad || yellow || towed)
        lapDirty = true;

    // The truth: order by progress, gaps as the time each car needs to
    // reach where the leader is.
    std::vector<const Car*> order;
    for (const Car& c : cars)
        order.push_back(&c);
    // A stable sort keeps cars with equal progress in index order.
    std::stable_sort(order.begin(), order.end(),
                     [](const Car* a, const Car* b) { return a->progress > b->progress; });
    now.tick = ticks;
    now.time = t;
    now.checkered = checkered;
    now.yellow = yellow;
    now.playerOnPitRoad = pitRoad;
    // The car list is rebuilt for each sample, while playerLaps keeps growing as laps are
    // completed.
    now.cars.clear();
    for (const Car& c : cars) {
        CarTruth ct;
        ct.carIdx = c.carIdx;
        ct.progress = c.progress;
        ct.position = int(std::find(order.begin(), order.end(), &c) - order.begin()) + 1;
        // Uses the car's own pace: 0.1 laps behind at 40 seconds a lap is 4 seconds. The leader
        // gets 0.
        ct.gapToLeader = (order.front()->progress - c.progress) * c.pace;
        ct.finishedLaps = c.finishedLaps;
        now.cars.push_back(ct);
    }

    RecordWriter w(sampleLayout, record);
    w.put("SessionTime", t);
    w.put("SessionNum", 0);
    // Checkered replaces green, while the yellow bits are added to either.
    std::uint32_t flags = checkered ? FlagCheckered : FlagGreen;
    if (yellow)
        flags |= FlagYellow | FlagCaution;
    w.putBits("SessionFlags", flags);
    // Only the limit that applies counts down, and it stops at 0; the other one holds a fixed
    // number.
    w.put("SessionTimeRemain", timed ? std::max(0.0, TimedSeconds - t) : 604800.0);
    const int leaderDone = int(std::floor(order.front()->progress));
    w.put("SessionLapsRemainEx", timed ? 32767 : std::max(0, RaceLaps - leaderDone));
    w.put("PlayerCarIdx", PlayerCarIdx);
    const int playerPos = now.cars[std::size_t(PlayerCarIdx - 1)].position;
    w.put("PlayerCarPosition", playerPos);
    w.put("PlayerCarClassPosition", playerPos);
    w.put("PlayerCarMyIncidentCount", 0);
    w.put("PlayerCarTowTime", towed ? TowTo - t : 0.0);
    w.put("PlayerTrackSurface", inBox ? SurfaceInPitStall : SurfaceOnTrack);
    w.put("IsOnTrack", 1);
    w.put("OnPitRoad", pitRoad ? 1 : 0);
    w.put("Lap", plap);
    w.put("LapCompleted", plap - 1);
    w.put("LapDistPct", ppct);
    w.put("LapCurrentLapTime", t - player.lapStart);
    w.put("LapLastLapTime", player.lastLap);
    w.put("LapBestLapTime", player.bestLap);
    w.put("FuelLevel", fuel);
    // Metres per lap over seconds per lap: 2450 / 29.9 is about 81.9 m/s, and half that on pit
    // road.
    w.put("Speed", inBox ? 0.0 : TrackMetres / player.pace * (pitRoad ? PitSpeed : 1.0));
    // The pace car is not among the moving cars, so it is marked as absent here; its other entries
    // stay zero.
    w.put("CarIdxLapDistPct", -1.0, 0);
    w.put("CarIdxTrackSurface", SurfaceNotInWorld, 0);
    for (const Car& c : cars) {
        const int i = c.carIdx;
        const double pct = share(c.progress);
        const int done = int(std::floor(c.progress));
        w.put("CarIdxLap", done + 1, i);
        w.put("CarIdxLapCompleted", done, i);
        w.put("CarIdxLapDistPct", pct, i);
        const int pos = now.cars[std::size_t(i - 1)].position;
        w.put("CarIdxPosition", pos, i);
        w.put("CarIdxClassPosition", pos, i);
        const bool onPit = i == PlayerCarIdx && pitRoad;
        w.put("CarIdxOnPitRoad", onPit ? 1 : 0, i);
        w.put("CarIdxTrackSurface", i == PlayerCarIdx && inBox ? SurfaceInPitStall : SurfaceOnTrack, i);
        // Scaled by the nominal lap and not by the car's pace, so half a lap is 15 seconds for
        // every car.
        w.put("CarIdxEstTime", pct * NominalLap, i);
        // No lap time yet is kept as 0 and published as -1.
        w.put("CarIdxLastLapTime", c.lastLap > 0.0 ? c.lastLap : -1.0, i);
        w.put("CarIdxBestLapTime", c.bestLap > 0.0 ? c.bestLap : -1.0, i);
    }
    // Flushed for each sample, so that another process can follow the file while the race runs.
    if (truthFile)
        *truthFile << truthLine() << '\n' << std::flush;
}

bool ScriptedRace::writeTruthTo(const std::string& path)
{
    // Empties an existing file. If opening fails the stream is kept in its failed state, and later
    // writes to it do nothing.
    truthFile = std::make_unique<std::ofstream>(path, std::ios::out | std::ios::trunc);
    return bool(*truthFile);
}

std::string ScriptedRace::truthLine() const
{
    std::string out;
    // Holds one piece at a time, and snprintf cuts a longer one off; a longer format needs a
    // larger buffer.
    char buf[160];
    std::snprintf(buf, sizeof buf, "{\"tick\":%lld,\"time\":%.4f,\"checkered\":%s,\"yellow\":%s,"
                  "\"playerOnPitRoad\":%s,\"cars\":[",
                  now.tick, now.time, now.checkered ? "true" : "false", now.yellow ? "true" : "false",
                  now.playerOnPitRoad ? "true" : "false");
    out += buf;
    for (std::size_t i = 0; i < now.cars.size(); ++i) {
        const CarTruth& c = now.cars[i];
        // The temporary string behind c_str() lives until the end of this whole call, so the
        // pointer is valid while it is formatted.
        std::snprintf(buf, sizeof buf,
                      "%s{\"carIdx\":%d,\"progress\":%.6f,\"position\":%d,\"gapToLeader\":%.4f,"
                      "\"finishedLaps\":%s}",
                      i ? "," : "", c.carIdx, c.progress, c.position, c.gapToLeader,
                      c.finishedLaps ? std::to_string(*c.finishedLaps).c_str() : "null");
        out += buf;
    }
    out += "],\"playerLaps\":[";
    for (std::size_t i = 0; i < now.playerLaps.size(); ++i) {
        const LapTruth& l = now.playerLaps[i];
        std::snprintf(buf, sizeof buf, "%s{\"lap\":%d,\"time\":%.4f,\"fuelUsed\":%.4f,\"clean\":%s}",
                      i ? "," : "", l.lap, l.time, l.fuelUsed, l.clean ? "true" : "false");
        out += buf;
    }
    out += "]}";
    return out;
}

} // namespace vsim
