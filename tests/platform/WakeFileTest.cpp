// The wake-up file between a writer and its readers, each with a mapping of
// its own as in two processes.
#include "platform/WakeFile.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

class WakeFileTest : public testing::Test
{
protected:
    WakeFileTest()
    {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/vantor-wake-XXXXXX";
        folder = ::mkdtemp(pattern.data()) ? pattern : std::string();
        path = folder + "/wake";
    }
    ~WakeFileTest() override
    {
        ::unlink(path.c_str());
        ::rmdir(folder.c_str());
    }

    // A writer's file and a reader's mapping of it.
    void start()
    {
        std::string error;
        ASSERT_TRUE(writer.create(path, error)) << error;
        ASSERT_TRUE(reader.open(path));
    }

    std::string folder;
    std::string path;
    platform::WakeFile writer;
    platform::WakeFile reader;
};

TEST_F(WakeFileTest, ARaiseEndsAWaitInAnotherMapping)
{
    ASSERT_NO_FATAL_FAILURE(start());
    const std::uint32_t seen = reader.count();

    std::thread raiser([&] {
        std::this_thread::sleep_for(20ms);
        writer.raise();
    });
    // Woken by the raise, long before the limit.
    const auto started = std::chrono::steady_clock::now();
    const bool moved = reader.waitWhile(seen, 10s);
    const auto waited = std::chrono::steady_clock::now() - started;
    raiser.join();
    EXPECT_TRUE(moved);
    EXPECT_EQ(reader.count(), seen + 1);
    EXPECT_LT(waited, 5s);
}

TEST_F(WakeFileTest, ARaiseBeforeTheWaitIsNotLost)
{
    ASSERT_NO_FATAL_FAILURE(start());
    const std::uint32_t seen = reader.count();
    writer.raise(); // between the reader's look and its wait
    EXPECT_TRUE(reader.waitWhile(seen, 10s));
    // Nothing raised since: the limit ends the wait.
    EXPECT_FALSE(reader.waitWhile(reader.count(), 5ms));
}

TEST_F(WakeFileTest, ANewWriterWakesTheReadersOfTheFileItReplaces)
{
    ASSERT_NO_FATAL_FAILURE(start());
    EXPECT_FALSE(reader.replaced());

    platform::WakeFile second;
    std::string error;
    std::thread restarted([&] {
        std::this_thread::sleep_for(20ms);
        second.create(path, error);
    });
    const auto started = std::chrono::steady_clock::now();
    EXPECT_TRUE(reader.waitWhile(reader.count(), 10s));
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
    restarted.join();
    EXPECT_TRUE(reader.replaced());
    ASSERT_TRUE(reader.open(path));
    EXPECT_FALSE(reader.replaced());
    const std::uint32_t seen = reader.count();
    second.raise();
    EXPECT_TRUE(reader.waitWhile(seen, 10s));
}

TEST_F(WakeFileTest, WhatIsNoWakeFileIsNotOpened)
{
    EXPECT_FALSE(reader.open(path)); // none there
    EXPECT_FALSE(reader.isOpen());
    EXPECT_FALSE(reader.waitWhile(0, 1ms));

    std::ofstream(path) << "ab"; // too short for the counter
    EXPECT_FALSE(reader.open(path));
    ::unlink(path.c_str());

    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    EXPECT_FALSE(reader.open(path)); // and does not hang on it
    ::unlink(path.c_str());

    std::string error;
    EXPECT_FALSE(writer.create(folder + "/missing/wake", error));
    EXPECT_FALSE(error.empty());
    writer.raise(); // harmless when not made
}

} // namespace
