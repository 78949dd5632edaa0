#include "server/ByteQueue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <deque>
#include <new>
#include <string>
#include <vector>

// Array allocations made while counting is on: the queue's block is a char
// array, so a steady queue that never reallocates makes none.
namespace {
std::atomic<bool> countingAllocations{false};
std::atomic<long> arrayAllocations{0};
} // namespace

void* operator new[](std::size_t size)
{
    if (countingAllocations.load())
        ++arrayAllocations;
    if (void* memory = std::malloc(size > 0 ? size : 1))
        return memory;
    throw std::bad_alloc();
}

void operator delete[](void* memory) noexcept
{
    std::free(memory);
}

void operator delete[](void* memory, std::size_t) noexcept
{
    std::free(memory);
}

namespace {

// One step of a pattern. Space asks for count bytes of room, writes its
// last byte (so a short block shows under ASan) and commits only commit.
struct Step
{
    enum Kind { Append, Consume, Space } kind;
    std::size_t count;
    std::size_t commit = 0;
};

Step append(std::size_t count) { return {Step::Append, count}; }
Step consume(std::size_t count) { return {Step::Consume, count}; }
Step space(std::size_t count, std::size_t commit) { return {Step::Space, count, commit}; }

// Drives a ByteQueue and a std::deque<char> model side by side. Each byte
// added is the next of a sequence with a long period, so a lost, repeated
// or reordered byte shows.
class ModelledQueue
{
public:
    void run(const Step& step)
    {
        switch (step.kind) {
        case Step::Append: {
            std::vector<char> bytes(step.count);
            for (char& byte : bytes)
                byte = next();
            queue.append(bytes.data(), bytes.size());
            model.insert(model.end(), bytes.begin(), bytes.end());
            break;
        }
        case Step::Consume:
            queue.consume(step.count);
            model.erase(model.begin(),
                        model.begin() + static_cast<std::ptrdiff_t>(
                                            std::min(step.count, model.size())));
            break;
        case Step::Space: {
            char* room = queue.space(step.count);
            for (std::size_t i = 0; i < step.commit; ++i)
                room[i] = next();
            if (step.count > step.commit)
                room[step.count - 1] = '\x7f'; // past the end shows under ASan
            model.insert(model.end(), room, room + step.commit);
            queue.commit(step.commit);
            break;
        }
        }
    }

    // Empty when the queue holds what the model holds, else what differs.
    std::string mismatch() const
    {
        if (queue.size() != model.size())
            return "size " + std::to_string(queue.size()) + ", model " +
                   std::to_string(model.size());
        if (queue.empty() != model.empty())
            return "empty() disagrees with size()";
        const auto differs = std::mismatch(model.begin(), model.end(), queue.data());
        if (differs.first != model.end())
            return "byte " + std::to_string(differs.first - model.begin()) + " differs";
        return {};
    }

private:
    char next()
    {
        counter = (counter + 1) % 251;
        return static_cast<char>(counter);
    }

    ByteQueue queue;
    std::deque<char> model;
    unsigned counter = 0;
};

struct Pattern
{
    const char* name;
    std::vector<Step> setup;  // run once
    std::vector<Step> steps;  // then repeated
    int repeats;
};

void PrintTo(const Pattern& pattern, std::ostream* out)
{
    *out << pattern.name;
}

std::string patternName(const testing::TestParamInfo<Pattern>& info)
{
    return info.param.name;
}

class ByteQueueOrderTest : public testing::TestWithParam<Pattern>
{
};

TEST_P(ByteQueueOrderTest, keepsFifoOrder)
{
    const Pattern& pattern = GetParam();
    ModelledQueue queue;
    for (const Step& step : pattern.setup) {
        queue.run(step);
        ASSERT_EQ(queue.mismatch(), "") << "in the setup";
    }
    for (int round = 0; round < pattern.repeats; ++round) {
        for (std::size_t i = 0; i < pattern.steps.size(); ++i) {
            queue.run(pattern.steps[i]);
            ASSERT_EQ(queue.mismatch(), "") << "round " << round << ", step " << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Patterns, ByteQueueOrderTest,
    testing::Values(
        Pattern{"growsFromEmpty", {}, {append(1), append(7), append(100), append(5000)}, 3},
        Pattern{"growsWithTheFrontTaken", {}, {append(64), consume(10), append(200)}, 20},
        Pattern{"growsByMoreThanDouble", {append(10)}, {append(100000), consume(3)}, 3},
        Pattern{"reclaimsTheFront", {}, {append(100), consume(90), append(80)}, 50},
        Pattern{"reclaimsAfterAGrowth", {append(1000), consume(1000)},
                {append(600), consume(590), append(700), consume(100)}, 30},
        Pattern{"growsWhenMostIsHeld", {}, {append(100), consume(30), append(40)}, 50},
        Pattern{"consumesMoreThanHeld", {}, {append(5), consume(50), append(3), consume(1)}, 20},
        Pattern{"emptiedAndRefilled", {}, {append(300), consume(300), append(1), consume(1)}, 50},
        Pattern{"laggingReader", {append(500)}, {append(37), consume(23), append(11), consume(25)},
                2000},
        Pattern{"wholeBlockConsumed", {}, {append(4096), consume(4095), consume(1), append(4096)},
                10},
        Pattern{"receiveLikeSpace", {},
                {space(16384, 23), space(16384, 1500), consume(1000), space(16384, 0),
                 consume(523)},
                200},
        Pattern{"spaceAfterPartialConsume", {append(50)},
                {space(64, 64), consume(70), space(8, 3), space(200, 150)}, 100},
        Pattern{"zeroCountsBeforeAnyBlock", {},
                {append(0), space(0, 0), consume(0), append(3), consume(3)}, 1},
        Pattern{"zeroCounts", {append(10)},
                {append(0), consume(0), space(0, 0), space(32, 0), append(5), consume(5)}, 10}),
    patternName);

TEST(ByteQueueSpaceTest, partialCommitKeepsOnlyTheCommittedBytes)
{
    ByteQueue queue;
    queue.append("ab", 2);
    char* room = queue.space(8);
    std::copy_n("cdefghij", 8, room);
    queue.commit(3);
    ASSERT_EQ(std::string(queue.data(), queue.size()), "abcde");

    // The next room starts right behind the committed bytes, not behind
    // what was written past them.
    room = queue.space(4);
    std::copy_n("WXYZ", 4, room);
    queue.commit(4);
    EXPECT_EQ(std::string(queue.data(), queue.size()), "abcdeWXYZ");

    queue.consume(4);
    room = queue.space(100000);
    std::fill_n(room, 100000, 'q');
    queue.commit(2);
    EXPECT_EQ(std::string(queue.data(), queue.size()), "eWXYZqq");
}

TEST(ByteQueueSpaceTest, uncommittedSpaceAddsNothing)
{
    ByteQueue queue;
    std::fill_n(queue.space(64), 64, 'x');
    EXPECT_TRUE(queue.empty());
    EXPECT_EQ(queue.size(), 0u);
    queue.append("z", 1);
    EXPECT_EQ(std::string(queue.data(), queue.size()), "z");
}

// A queue emptied as fast as it fills, with or without a standing backlog,
// settles on one block: after a warm-up its steps allocate nothing, however
// long they run.
class ByteQueueSteadyTest : public testing::TestWithParam<Pattern>
{
};

TEST_P(ByteQueueSteadyTest, staysInOneBlock)
{
    const Pattern& pattern = GetParam();
    ModelledQueue queue;
    for (const Step& step : pattern.setup)
        queue.run(step);
    const int warmUp = 100;
    for (int round = 0; round < warmUp; ++round)
        for (const Step& step : pattern.steps)
            queue.run(step);

    // The model and the steps' buffers allocate with plain new (containers),
    // so only the queue's own block is counted.
    long allocations = 0;
    for (int round = 0; round < pattern.repeats; ++round) {
        for (const Step& step : pattern.steps) {
            arrayAllocations = 0;
            countingAllocations = true;
            queue.run(step);
            countingAllocations = false;
            allocations += arrayAllocations.load();
        }
        if (round % 1000 == 0) {
            ASSERT_EQ(queue.mismatch(), "") << "round " << round;
        }
    }
    EXPECT_EQ(queue.mismatch(), "");
    EXPECT_EQ(allocations, 0) << "the block was reallocated while the queue stayed the same size";
}

INSTANTIATE_TEST_SUITE_P(
    Patterns, ByteQueueSteadyTest,
    testing::Values(
        Pattern{"drainedEachTime", {}, {append(1000), consume(1000)}, 100000},
        Pattern{"standingBacklog", {append(500)}, {append(300), consume(300)}, 100000},
        Pattern{"unevenPieces", {append(3)}, {append(17), append(300), consume(100), consume(217)},
                100000},
        Pattern{"receiveChunks", {space(16384, 40)},
                {space(16384, 120), consume(70), space(16384, 9), consume(59)}, 100000},
        Pattern{"backlogLargerThanHalf", {append(5000)}, {append(2048), consume(2048)}, 100000}),
    patternName);

} // namespace
