/*
 * Checks the soak bench's two kinds of judgement: which lost connections a ledger accepts, and how
 * far a process may grow. Close and connect cases feed one or two events into a fresh SoakLedger
 * that knows a single stop window, then ask verify() for the verdict on everything recorded. The
 * figure cases compare two ProcessFigures and read an empty result as near enough. Times are
 * nanoseconds counted from a common origin, while the tables give them in seconds.
 */
#include "bench/soak/SoakLedger.h"
#include "bench/soak/SoakFigures.h"

#include <gtest/gtest.h>

#include <string>

namespace {

constexpr std::int64_t S = 1'000'000'000; // one second in nanoseconds
constexpr std::int64_t Origin = 100 * S;

// One stop window from 10 s to 11 s after the origin.
constexpr std::int64_t StopBegin = Origin + 10 * S;
constexpr std::int64_t StopEnd = Origin + 11 * S;

struct CloseCase
{
    // Becomes the end of the test's name, so it must be unique in the table and hold only letters,
    // digits and underscores.
    const char* name;
    // The close happened somewhere between these two; they are equal where the moment is known
    // exactly.
    double earliest, latest; // seconds after the origin
    int unanswered;
    // Converted even when unanswered is 0, where the 0 in the table simply becomes the origin.
    double oldestSent; // seconds after the origin
    bool afterLongStall;
    bool passes;
};

class LedgerCloses : public ::testing::TestWithParam<CloseCase>
{
};

// The product is a double cut down to whole nanoseconds, so a result may be one short; table
// values should keep clear of a limit. at(10.5) is 110,500,000,000.
std::int64_t at(double seconds)
{
    return Origin + static_cast<std::int64_t>(seconds * S);
}

TEST_P(LedgerCloses, AreJudgedByTheStopsAndTheOwedRequests)
{
    const CloseCase& c = GetParam();
    SoakLedger ledger(Origin);
    ledger.addStopWindow(StopBegin, StopEnd);
    SoakLedger::CloseEvent event;
    event.earliest = at(c.earliest);
    event.latest = at(c.latest);
    event.unanswered = c.unanswered;
    event.oldestUnansweredSent = at(c.oldestSent);
    event.afterLongStall = c.afterLongStall;
    ledger.serverClosed(event);
    EXPECT_EQ(ledger.verify(), c.passes);
}

// Pairs of rows bracket each limit without fixing it exactly. With the stop beginning at 10 s, a
// request sent at 9.5 may be cut but one from 7.5 may not; with the stop ending at 11 s, a close
// at 11.4 passes and one at 11.6 fails.
INSTANTIATE_TEST_SUITE_P(
    Cases, LedgerCloses,
    ::testing::Values(
        CloseCase{"insideAStop", 10.2, 10.2, 0, 0, false, true},
        CloseCase{"requestSentJustBeforeTheStopMayBeCut", 10.1, 10.1, 2, 9.5, false, true},
        CloseCase{"requestSentLongBeforeTheStopWasOwed", 10.1, 10.1, 1, 7.5, false, false},
        CloseCase{"outsideAnyStop", 5.0, 5.0, 0, 0, false, false},
        CloseCase{"shortlyAfterTheRestart", 11.4, 11.4, 1, 11.3, false, true},
        CloseCase{"wellAfterTheRestart", 11.6, 11.6, 1, 11.5, false, false},
        CloseCase{"noticedLateAfterAStall", 9.0, 12.5, 1, 10.5, false, true},
        CloseCase{"endsBeforeTheStop", 8.0, 9.9, 0, 0, false, false},
        CloseCase{"afterAStallPastTheReadLimit", 3.0, 13.0, 0, 0, true, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Ledger, RefusedConnectsCountOnlyInsideStops)
{
    SoakLedger inside(Origin);
    inside.addStopWindow(StopBegin, StopEnd);
    inside.connectRefused(at(10.5), at(10.5), 1);
    inside.connectRefused(at(9.5), at(10.1), 2); // began before, refused within
    EXPECT_TRUE(inside.verify());

    // A second ledger is needed because verify() judges all events together.
    SoakLedger outside(Origin);
    outside.addStopWindow(StopBegin, StopEnd);
    outside.connectRefused(at(3.0), at(3.0), 1);
    EXPECT_FALSE(outside.verify());
}

TEST(Ledger, AFailureReportedByAClientFailsThePhase)
{
    SoakLedger ledger(Origin);
    EXPECT_TRUE(ledger.verify());
    ledger.failure("reply 208/2 where the oldest request was 207/1");
    EXPECT_FALSE(ledger.verify());
    // verify() has run twice by now, once with a failing verdict, so this also holds that asking
    // does not add to the count.
    EXPECT_EQ(ledger.failureCount(), 1);
}

struct FigureCase
{
    const char* name;
    ProcessFigures reference, now;
    bool threadsNear, memoryNear;
};

class Figures : public ::testing::TestWithParam<FigureCase>
{
};

TEST_P(Figures, AreNearWithinTheTolerance)
{
    const FigureCase& c = GetParam();
    // The comparison returns its complaint, so empty means near.
    EXPECT_EQ(compareThreads(c.reference, c.now).empty(), c.threadsNear);
    EXPECT_EQ(compareMemory(c.reference, c.now).empty(), c.memoryNear);
}

// Only growth counts, so lower figures pass. A quarter of 40 MiB is 10, so there the 16 MiB rule
// decides and 56 passes; a quarter of 200 is 50, so 250 passes and 251 fails. Figures that could
// not be read must fail both comparisons.
INSTANTIATE_TEST_SUITE_P(
    Cases, Figures,
    ::testing::Values(
        FigureCase{"same", {40 * 1024, 5}, {40 * 1024, 5}, true, true},
        FigureCase{"fewerThreadsAndLessMemory", {40 * 1024, 5}, {30 * 1024, 1}, true, true},
        FigureCase{"twoMoreThreads", {40 * 1024, 5}, {40 * 1024, 7}, true, true},
        FigureCase{"threeMoreThreads", {40 * 1024, 5}, {40 * 1024, 8}, false, true},
        // Small processes may grow by 16 MiB, large ones by a quarter.
        FigureCase{"sixteenMiBMore", {40 * 1024, 5}, {56 * 1024, 5}, true, true},
        FigureCase{"seventeenMiBMore", {40 * 1024, 5}, {57 * 1024, 5}, true, false},
        FigureCase{"aQuarterMoreOfALargeOne", {200 * 1024, 5}, {250 * 1024, 5}, true, true},
        FigureCase{"moreThanAQuarter", {200 * 1024, 5}, {251 * 1024, 5}, true, false},
        FigureCase{"unreadable", {40 * 1024, 5}, {}, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
