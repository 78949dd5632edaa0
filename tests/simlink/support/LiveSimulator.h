#pragma once

// Plays the simulator's part for a live link in the same process: creates
// the memory the link opens (on Windows the named mapping and the named
// data-ready event, elsewhere the memory file in a private runtime
// directory) and lets the test write into it.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace simtest {

// How a stand-in on Linux tells of its samples (Windows: the event, always).
enum class Wakes
{
    Raised,    // its wake-up file, raised after each sample, as vantor-sim does
    NotRaised, // a wake-up file that never moves (left by another writer)
    NoFile,    // nothing: readers poll the tick counts
};

class LiveSimulator
{
public:
    // size zero-filled bytes (on Windows at least one page, since a named
    // mapping cannot be empty).
    explicit LiveSimulator(std::size_t size, Wakes wakes = Wakes::Raised);
    // The given bytes as the memory: fixture images, damaged blocks.
    explicit LiveSimulator(const std::vector<std::uint8_t>& bytes);
    ~LiveSimulator();

    LiveSimulator(const LiveSimulator&) = delete;
    LiveSimulator& operator=(const LiveSimulator&) = delete;

    std::uint8_t* memory();
    std::size_t size() const;
    // What the link's constructor takes (empty on Windows).
    std::string runtimeDir() const;
    // Sets the data-ready event, or raises the wake-up file.
    void signalDataReady();

#ifndef _WIN32
    std::string memoryFilePath() const;
    // Puts a new file (a new inode) of newSize zero bytes in place of the
    // memory file (and a new wake-up file in place of its own), the way a
    // restarting simulator does, and writes to it from now on.
    void replaceFile(std::size_t newSize);
    // Truncates or extends the memory file in place (same inode).
    void resizeInPlace(std::size_t newSize);
#endif

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
};

// A fixture file's bytes, from the folder named by VANTOR_FIXTURES.
std::vector<std::uint8_t> readFixture(const std::string& name);
std::string fixturePath(const std::string& name);

} // namespace simtest
