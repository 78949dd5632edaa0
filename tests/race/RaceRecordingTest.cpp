// The race model on a real recording: the lap it times from the lap share
// and the session time matches the simulator's own last-lap time, and the
// fuel it books to the lap is the level's fall over it, whether it sees
// every sample or only the ten a second the feed reads while no one wants
// every record.
#include "race/RaceModel.h"
#include "race/SessionParser.h"

#include "telemetry/LayoutReader.h"
#include "telemetry/SampleValues.h"
#include "tests/simlink/support/LiveSimulator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

// The crossing is placed between two samples, the simulator's own timing
// has its own rounding.
constexpr double LapTimeTolerance = 0.02; // seconds
constexpr double FuelTolerance = 0.002;   // litres

// Every how many of the recording's 60 samples a second the model sees.
class RaceRecordingTest : public testing::TestWithParam<int>
{
};

TEST_P(RaceRecordingTest, LapTimeAndFuelMatchTheSimulator)
{
    const int stride = GetParam();
    const std::vector<std::uint8_t> file = simtest::readFixture("tsukuba-first-lap.ibt");
    const telemetry::ByteView view{file.data(), file.size()};
    const auto recording = telemetry::readDiskRecording(view);
    ASSERT_TRUE(recording);
    const auto layout = std::make_shared<const telemetry::Layout>(recording->layout);
    const auto session =
        race::parseSessionInfo(telemetry::sessionInfoText(view, recording->layout.header));
    ASSERT_TRUE(session);

    const int lastLapVar = layout->indexOf("LapLastLapTime");
    const int completedVar = layout->indexOf("LapCompleted");
    const int fuelVar = layout->indexOf("FuelLevel");
    ASSERT_GE(lastLapVar, 0);

    race::RaceModel model;
    float simLastLap = 0.0f;
    int lapsChecked = 0;
    int completedBefore = -2;
    std::vector<double> fuelAtCrossing;
    std::shared_ptr<const race::RaceRecord> rec;
    for (std::int64_t i = 0; i < recording->availableRecords; i += stride) {
        const telemetry::ByteView sample = recording->record(view, i);
        race::RaceInput in;
        in.state = race::SimState::Running;
        in.tick = int(i);
        in.layout = layout;
        in.sample = sample;
        in.session = session;
        rec = model.update(in);

        const int completed = telemetry::sampleInt(*layout, sample, completedVar, 0);
        if (completed == completedBefore + 1)
            fuelAtCrossing.push_back(telemetry::sampleDouble(*layout, sample, fuelVar, 0));
        completedBefore = completed;

        const float lastLap = telemetry::sampleFloat(*layout, sample, lastLapVar, 0);
        if (lastLap > 0.0f && lastLap != simLastLap) {
            simLastLap = lastLap;
            ASSERT_FALSE(rec->laps->empty());
            const race::LapEntry& lap = rec->laps->back();
            ASSERT_TRUE(lap.time);
            EXPECT_NEAR(*lap.time, lastLap, LapTimeTolerance) << "lap " << lap.lap;
            ++lapsChecked;
        }
    }
    EXPECT_EQ(lapsChecked, 1);
    EXPECT_NEAR(simLastLap, 25.914, 0.001);

    // The out-lap from the pits (its start unseen) and the one whole lap.
    ASSERT_EQ(rec->laps->size(), 2u);
    const race::LapEntry& outLap = (*rec->laps)[0];
    EXPECT_EQ(outLap.lap, 0);
    EXPECT_FALSE(outLap.time);
    EXPECT_FALSE(outLap.fuelUsed);
    EXPECT_FALSE(outLap.clean);
    const race::LapEntry& lap = (*rec->laps)[1];
    EXPECT_EQ(lap.lap, 1);
    EXPECT_TRUE(lap.clean);
    ASSERT_EQ(fuelAtCrossing.size(), 2u);
    ASSERT_TRUE(lap.fuelUsed);
    EXPECT_NEAR(*lap.fuelUsed, fuelAtCrossing[0] - fuelAtCrossing[1], FuelTolerance);

    // With one clean lap the fuel per lap is known; an unlimited test session
    // has no race distance.
    ASSERT_TRUE(rec->fuel.perLap);
    EXPECT_NEAR(*rec->fuel.perLap, *lap.fuelUsed, 1e-9);
    EXPECT_EQ(rec->fuel.cleanLapsUsed, 1);
    ASSERT_TRUE(rec->fuel.lapsInTank);
    EXPECT_NEAR(*rec->fuel.lapsInTank, *rec->fuel.level / *rec->fuel.perLap, 1e-9);
    EXPECT_FALSE(rec->fuel.lapsLeftInRace);
    EXPECT_FALSE(rec->fuel.toFinish);
    EXPECT_EQ(rec->player.stintLaps, 2);
    // A best clean lap exists: the delta to it is known on the next lap.
    EXPECT_TRUE(rec->delta.ownBest);
    EXPECT_TRUE(rec->delta.best);
    ASSERT_EQ(rec->cars.size(), 1u);
    ASSERT_TRUE(rec->cars[0].driver);
    EXPECT_EQ(rec->cars[0].driver->name, "Max Teichert2");
}

INSTANTIATE_TEST_SUITE_P(Rates, RaceRecordingTest, testing::Values(1, 6),
                         [](const testing::TestParamInfo<int>& info) {
                             return info.param == 1 ? std::string("EverySample")
                                                    : std::string("TenASecond");
                         });

} // namespace
