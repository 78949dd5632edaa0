#pragma once

#include "tools/vantor-sim/SampleSource.h"

namespace vsim {

// A made-up session that moves like a real one: a timed practice with
// unlimited laps, then a race over a fixed number of laps, a cool-down, and
// the weekend again; after the race the car stands in its pit box with
// the pit speed limiter on. Fuel falls while the car runs, laps count, the weather
// drifts. Time advances by one tick per sample, not by the clock, so the
// same number of samples always gives the same values.
class SyntheticSource : public SampleSource
{
public:
    static constexpr int TickRate = 60;
    static constexpr int LapSeconds = 30;
    static constexpr int PracticeSeconds = 150;
    static constexpr int RaceLaps = 10;
    static constexpr int CoolDownSeconds = 20;
    static constexpr int PlayerCarIdx = 2;
    static constexpr float FuelMaxLtr = 60.0f;
    static constexpr float StartFuelLtr = 45.0f;
    static constexpr float FuelKgPerLtr = 0.75f;
    // The CarIdx arrays' length: the pace car (index 0) and six race cars.
    static constexpr int FieldSize = 7;
    // The shift-light points of the session text, in revolutions a minute.
    static constexpr int ShiftLightFirstRPM = 5800;
    static constexpr int ShiftLightShiftRPM = 7200;
    static constexpr int ShiftLightLastRPM = 7600;
    static constexpr int ShiftLightBlinkRPM = 7800;

    SyntheticSource();

    const telemetry::Layout& layout() const override { return sampleLayout; }
    void nextSample(std::vector<std::uint8_t>& record) override;
    const std::string& sessionInfo() const override { return text; }
    int sessionInfoRevision() const override { return revision; }
    std::size_t sessionCapacity() const override { return 64 * 1024; }
    std::string description() const override;

private:
    enum class Phase
    {
        Practice,
        Race,
        CoolDown
    };

    void advance();
    void completeLap();
    void rebuildText();

    telemetry::Layout sampleLayout;
    std::string text;
    int revision = 0;

    Phase phase = Phase::Practice;
    long long totalTicks = 0;
    long long sessionTicks = 0;
    int lapTicks = 0;
    int coolDownTicks = 0;
    int lapsDone = 0;
    float fuel = StartFuelLtr;
    float fuelUse = 0.0f;
    // Of the session being run; 0 before its first lap.
    double lastLapTime = 0.0;
    double bestLapTime = 0.0;
    int incidents = 0;
};

} // namespace vsim
