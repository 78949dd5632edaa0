#pragma once

#include "tools/vantor-sim/SampleSource.h"

#include <array>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vsim {

// A race whose every value is known, for testing what a reader makes of
// it: six cars at constant paces on a 30-second lap, the player's car (2)
// overtaking the car ahead, one slow car the leaders lap, the player's pit
// stop with fuel put in, a yellow flag and a tow, fuel burnt at a fixed
// 2 litres a lap. A race over RaceLaps laps, or, timed, over TimedSeconds
// (the leader finishing the lap after time runs out). Time advances by one
// tick per sample; truth() says what this sample really is.
class ScriptedRace : public SampleSource
{
public:
    static constexpr int TickRate = 60;
    static constexpr double NominalLap = 30.0;
    static constexpr double TrackMetres = 2450.0;
    static constexpr int RaceLaps = 8;
    static constexpr double TimedSeconds = 200.0;
    static constexpr int PlayerCarIdx = 2;
    static constexpr int FieldSize = 7; // the pace car (0) and six race cars
    static constexpr double FuelPerLap = 2.0;
    static constexpr double StartFuel = 12.0;
    static constexpr double TankLitres = 30.0;
    static constexpr double PitFuel = 8.0;
    static constexpr int PitLap = 4;            // the lap (1-based) the player comes in at its end
    static constexpr double PitStopSeconds = 12.0;
    static constexpr double YellowFrom = 185.0, YellowTo = 195.0; // session seconds
    static constexpr double TowFrom = 215.0, TowTo = 218.0;

    struct CarTruth
    {
        int carIdx = 0;
        double progress = 0.0; // laps completed + share of the lap
        int position = 0;      // by progress
        double gapToLeader = 0.0; // seconds this car needs to reach where the leader is
        std::optional<int> finishedLaps;
    };
    struct LapTruth
    {
        int lap = 0;
        double time = 0.0;
        double fuelUsed = 0.0;
        bool clean = true;
    };
    struct Truth
    {
        long long tick = 0;
        double time = 0.0;
        std::vector<CarTruth> cars; // by car index, race cars only
        bool checkered = false;
        bool yellow = false;
        bool playerOnPitRoad = false;
        std::vector<LapTruth> playerLaps; // completed so far
    };

    explicit ScriptedRace(bool timed = false);

    const telemetry::Layout& layout() const override { return sampleLayout; }
    void nextSample(std::vector<std::uint8_t>& record) override;
    const std::string& sessionInfo() const override { return text; }
    std::size_t sessionCapacity() const override { return 16 * 1024; }
    std::string description() const override;

    const Truth& truth() const { return now; }
    // The truth of the sample as one line of JSON.
    std::string truthLine() const;
    // From the next sample on, writes each sample's truth line to path.
    bool writeTruthTo(const std::string& path);

private:
    struct Car
    {
        int carIdx = 0;
        double pace = NominalLap;
        double progress = 0.0;
        double lastLap = 0.0, bestLap = 0.0;
        double lapStart = 0.0;
        std::optional<int> finishedLaps;
    };
    void movePlayer(Car& car, double dt);
    void crossed(Car& car, double at);

    bool timed;
    telemetry::Layout sampleLayout;
    std::string text;
    std::vector<Car> cars;
    long long ticks = 0;
    double fuel = StartFuel;
    double stoppedFor = 0.0;
    bool pitDone = false;
    bool checkered = false;
    // The player's lap being driven.
    double lapFuelStart = StartFuel;
    double lapFuelBurnt = 0.0;
    bool lapDirty = false;
    Truth now;
    std::unique_ptr<std::ofstream> truthFile;
};

} // namespace vsim
