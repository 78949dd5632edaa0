/*
 * Times a race model on made-up telemetry of a 64-car race, with no simulator or server involved.
 * A layout says where each variable sits in a binary record, a session text lists the drivers, and
 * a writer fills one record per tick from a simple formula of the race time. The finished records
 * then go through one model object in tick order, and each must come back with the full field. An
 * early failure prints no figures.
 */
#include "bench/RaceModelBench.h"

#include "bench/LatencyStats.h"
#include "race/RaceModel.h"
#include "race/SessionParser.h"
#include "telemetry/LayoutWriter.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

// Sets the length of the CarIdx arrays, the number of drivers in the session text and the writer's
// loop, which must agree.
constexpr int Cars = 64;
constexpr int TickRate = 60;
constexpr int PlayerCarIdx = 17;
// Base lap in seconds per class; a car's class is its index modulo 3, so the player, car 17, is in
// class 2 with 103.0.
constexpr double ClassLap[3] = {90.0, 96.0, 103.0};

// Only variables added here reach the records: put() skips a name the layout lacks, without an
// error.
std::shared_ptr<const telemetry::Layout> fieldLayout()
{
    using telemetry::VarType;
    telemetry::LayoutBuilder b(TickRate);
    b.add("SessionTime", VarType::Double);
    b.add("SessionTimeRemain", VarType::Double);
    b.add("SessionNum", VarType::Int);
    b.add("SessionFlags", VarType::BitField);
    b.add("SessionLapsRemainEx", VarType::Int);
    b.add("PlayerCarIdx", VarType::Int);
    b.add("PlayerCarMyIncidentCount", VarType::Int);
    b.add("PlayerTrackSurface", VarType::Int);
    b.add("OnPitRoad", VarType::Bool);
    b.add("Lap", VarType::Int);
    b.add("LapCompleted", VarType::Int);
    b.add("LapDistPct", VarType::Float);
    b.add("LapLastLapTime", VarType::Float);
    b.add("LapBestLapTime", VarType::Float);
    b.add("FuelLevel", VarType::Float);
    b.add("LapDeltaToBestLap", VarType::Float);
    b.add("LapDeltaToBestLap_OK", VarType::Bool);
    b.add("CarIdxLap", VarType::Int, {}, {}, Cars);
    b.add("CarIdxLapCompleted", VarType::Int, {}, {}, Cars);
    b.add("CarIdxLapDistPct", VarType::Float, {}, {}, Cars);
    b.add("CarIdxPosition", VarType::Int, {}, {}, Cars);
    b.add("CarIdxClassPosition", VarType::Int, {}, {}, Cars);
    b.add("CarIdxOnPitRoad", VarType::Bool, {}, {}, Cars);
    b.add("CarIdxTrackSurface", VarType::Int, {}, {}, Cars);
    b.add("CarIdxEstTime", VarType::Float, {}, {}, Cars);
    b.add("CarIdxLastLapTime", VarType::Float, {}, {}, Cars);
    b.add("CarIdxBestLapTime", VarType::Float, {}, {}, Cars);
    return std::make_shared<const telemetry::Layout>(b.finish());
}

std::string fieldSession()
{
    std::string t = "---\nWeekendInfo:\n TrackDisplayName: Bench Ring\n TrackLength: 5.10 km\n"
                    "SessionInfo:\n Sessions:\n - SessionNum: 0\n   SessionLaps: unlimited\n"
                    "   SessionTime: 3600.0000 sec\n   SessionType: Race\n"
                    "DriverInfo:\n DriverCarIdx: " + std::to_string(PlayerCarIdx) +
                    "\n DriverCarFuelMaxLtr: 100.000\n DriverCarEstLapTime: 96.0000\n Drivers:\n";
    for (int i = 0; i < Cars; ++i)
        t += " - CarIdx: " + std::to_string(i) + "\n   UserName: Driver " + std::to_string(i) +
             "\n   CarNumber: \"" + std::to_string(i) + "\"\n   CarClassID: " +
             std::to_string(i % 3) + "\n   CarClassEstLapTime: " +
             std::to_string(ClassLap[i % 3]) + "\n   CarIsPaceCar: " + (i == 0 ? "1" : "0") + "\n";
    return t;
}

// One sample of the race at session time t, written into record.
class FieldWriter
{
public:
    explicit FieldWriter(const telemetry::Layout& layout) : layout(layout) {}

    void write(double t, std::vector<std::uint8_t>& record) const
    {
        // Clears the buffer and sizes it to one record. Variables not put below read as 0, as
        // SessionNum does, which matches session 0 in the session text.
        record.assign(std::size_t(layout.header.bufLen), 0);
        put(record, "SessionTime", t);
        put(record, "SessionTimeRemain", 3600.0 - t);
        put(record, "SessionFlags", 0x4);
        put(record, "SessionLapsRemainEx", 32767);
        put(record, "PlayerCarIdx", PlayerCarIdx);
        put(record, "PlayerTrackSurface", 3);
        put(record, "FuelLevel", 90.0 - t * 0.03);
        for (int i = 0; i < Cars; ++i) {
            // The 0.03 s per index gives the cars of a class different paces: car 17 laps in 103.0
            // + 0.03 * 17 = 103.51 s.
            const double lap = ClassLap[i % 3] + 0.03 * i;
            // Laps driven, with the cars starting 0.4% of a lap apart behind the line. Car 17
            // begins at -0.068, so done is -1, its Lap is 0 and pct is 0.932; after about 7 s it
            // crosses the line and done becomes 0. Car 0, the pace car, stays at -1.
            const double progress = i == 0 ? -1.0 : t / lap - 0.004 * i;
            const double pct = progress - std::floor(progress);
            const int done = int(std::floor(progress));
            // Cars 5, 21, 37 and 53 spend the last tenth of each lap on pit road, so the model
            // sees cars enter and leave it.
            const bool pits = i % 16 == 5 && pct > 0.9;
            put(record, "CarIdxLapDistPct", i == 0 ? -1.0 : pct, i);
            put(record, "CarIdxLapCompleted", done, i);
            put(record, "CarIdxLap", done + 1, i);
            put(record, "CarIdxTrackSurface", i == 0 ? -1 : pits ? 1 : 3, i);
            put(record, "CarIdxOnPitRoad", pits ? 1 : 0, i);
            put(record, "CarIdxEstTime", pct * ClassLap[i % 3], i);
            // A lap time appears once a full lap is done; until then the per-car arrays hold -1,
            // while the player's own variables below hold 0.
            put(record, "CarIdxLastLapTime", done > 0 ? lap : -1.0, i);
            put(record, "CarIdxBestLapTime", done > 0 ? lap : -1.0, i);
            if (i == PlayerCarIdx) {
                put(record, "LapDistPct", pct);
                put(record, "LapCompleted", done);
                put(record, "Lap", done + 1);
                put(record, "LapLastLapTime", done > 0 ? lap : 0.0);
                put(record, "LapBestLapTime", done > 0 ? lap : 0.0);
            }
        }
    }

private:
    void put(std::vector<std::uint8_t>& record, const char* name, double value, int entry = 0) const
    {
        if (const telemetry::VarInfo* v = layout.find(name))
            telemetry::storeValue(record.data(), record.size(), *v, entry, value);
    }
    // Not owned: the layout must outlive the writer.
    const telemetry::Layout& layout;
};

} // namespace

bool runRaceModelBench(double seconds)
{
    const auto layout = fieldLayout();
    const auto session = race::parseSessionInfo(fieldSession());
    if (!session) {
        std::printf("\nrace model: the bench's session text did not parse\n");
        return false;
    }
    // Samples are made ahead, so only the model's work is timed.
    const int samples = std::max(600, int(seconds * 20 * TickRate));
    // One buffer per sample, at least 600: seconds = 3 gives 3 * 20 * 60 = 3600 samples, or 60 s
    // of racing. The vector is not resized later, so the pointers put into in.sample stay valid.
    std::vector<std::vector<std::uint8_t>> records(static_cast<std::size_t>(samples));
    const FieldWriter writer(*layout);
    for (int i = 0; i < samples; ++i)
        writer.write(double(i) / TickRate, records[std::size_t(i)]);

    race::RaceModel model;
    LatencyStats update, json;
    update.reserve(std::size_t(samples));
    std::size_t jsonBytes = 0;
    for (int i = 0; i < samples; ++i) {
        race::RaceInput in;
        in.state = race::SimState::Running;
        in.tick = i;
        in.layout = layout;
        in.sample = {records[std::size_t(i)].data(), records[std::size_t(i)].size()};
        in.session = session;
        const auto a = std::chrono::steady_clock::now();
        const std::shared_ptr<const race::RaceRecord> rec = model.update(in);
        const auto b = std::chrono::steady_clock::now();
        update.add(std::chrono::duration_cast<std::chrono::nanoseconds>(b - a).count());
        if (!rec || rec->cars.size() != std::size_t(Cars))
            return false;
        // The JSON text is timed for one record per simulated second, so 3600 samples give 60
        // timings; the size printed is the last one's.
        if (i % 60 == 0) {
            const auto c = std::chrono::steady_clock::now();
            jsonBytes = rec->json().size();
            const auto d = std::chrono::steady_clock::now();
            json.add(std::chrono::duration_cast<std::chrono::nanoseconds>(d - c).count());
        }
    }
    std::printf("\nrace model, %d cars, %d samples (%.0f s of racing) in this process\n", Cars,
                samples, double(samples) / TickRate);
    std::printf("  update per sample:  median %9s  p99 %9s  max %9s  (goal: under 50us)\n",
                formatDuration(update.median()).c_str(),
                formatDuration(update.percentile(99)).c_str(), formatDuration(update.max()).c_str());
    std::printf("  JSON of a record:   median %9s  p99 %9s  (%zu bytes, once per record read)\n",
                formatDuration(json.median()).c_str(), formatDuration(json.percentile(99)).c_str(),
                jsonBytes);
    std::fflush(stdout);
    return true;
}
