#pragma once

#include "tools/vantor-sim/SampleSource.h"

namespace vsim {

// A made-up session that moves like a real one: a timed practice with
// unlimited laps, then a race over a fixed number of laps, a cool-down, and
// the weekend again. Fuel falls while the car runs, laps count, the weather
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
};

} // namespace vsim
