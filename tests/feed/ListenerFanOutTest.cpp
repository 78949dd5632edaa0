// The feed's listeners shared among its thread and a few helpers: every
// listener is called once per round, and all calls have returned when the
// round does, however the listeners are shared.
#include "feed/ListenerFanOut.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <set>
#include <thread>
#include <vector>

namespace {

struct Sharing
{
    int listeners;
    int helpers;
    bool severalThreads; // the calls come from more than the caller's thread
};

class ListenerFanOutTest : public testing::TestWithParam<Sharing>
{
};

TEST_P(ListenerFanOutTest, EachListenerOncePerRoundAllDoneOnReturn)
{
    const Sharing sharing = GetParam();
    constexpr int Rounds = 30;
    std::vector<std::atomic<int>> calls(static_cast<std::size_t>(sharing.listeners));
    std::vector<std::thread::id> callers(calls.size());
    ListenerFanOut::Listeners listeners;
    for (int i = 0; i < sharing.listeners; ++i) {
        listeners.emplace_back(i, [&calls, &callers, i] {
            callers[std::size_t(i)] = std::this_thread::get_id();
            std::this_thread::yield(); // a call that takes a moment
            calls[std::size_t(i)].fetch_add(1);
        });
    }

    ListenerFanOut fanOut(sharing.helpers);
    for (int round = 1; round <= Rounds; ++round) {
        fanOut.callAll(listeners);
        for (int i = 0; i < sharing.listeners; ++i)
            ASSERT_EQ(calls[std::size_t(i)].load(), round) << "listener " << i << ", round " << round;
    }
    const std::set<std::thread::id> threads(callers.begin(), callers.end());
    EXPECT_EQ(threads.size() > 1, sharing.severalThreads);
    if (!sharing.severalThreads && sharing.listeners > 0) {
        EXPECT_EQ(*threads.begin(), std::this_thread::get_id());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Shares, ListenerFanOutTest,
    testing::Values(Sharing{0, 3, false}, Sharing{1, 3, false}, Sharing{15, 3, false},
                    Sharing{16, 3, true}, Sharing{101, 3, true}, Sharing{1000, 7, true},
                    Sharing{200, 0, false}),
    [](const testing::TestParamInfo<Sharing>& info) {
        return std::to_string(info.param.listeners) + "_listeners_" +
               std::to_string(info.param.helpers) + "_helpers";
    });

TEST(ListenerFanOutLifeTest, EndsItsHelpersWhetherUsedOrNot)
{
    std::atomic<int> calls{0};
    ListenerFanOut::Listeners listeners;
    for (int i = 0; i < 64; ++i)
        listeners.emplace_back(i, [&calls] { calls.fetch_add(1); });
    {
        ListenerFanOut unused(4);
    }
    {
        ListenerFanOut used(4);
        used.callAll(listeners);
    }
    EXPECT_EQ(calls.load(), 64);
}

} // namespace
