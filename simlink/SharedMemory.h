#pragma once

// The simulator's memory block and its data-ready signal as this platform
// offers them; the layout itself is read elsewhere, the same on every
// platform.
// - Windows (SharedMemory_win.cpp): the named read-only file mapping and the
//   named auto-reset event the simulator sets after each sample.
// - Elsewhere (SharedMemory_posix.cpp): the memory file in the runtime
//   directory, mapped read-only, and the writer's wake-up file beside it
//   (platform/WakeFile.h), which stands in for the event: while the samples
//   come with its raises, the wait sleeps until the next raise. A writer
//   that keeps no such file is polled: the wait is a sleep after which the
//   caller checks the tick counts again, short while a sample is due,
//   longer while the writer's pace says none is.

#include "telemetry/Layout.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

namespace simlink {

class SharedMemory
{
public:
    // runtimeDir: the folder holding the memory file; unused on Windows.
    explicit SharedMemory(std::string runtimeDir);
    ~SharedMemory();

    SharedMemory(const SharedMemory&) = delete;
    SharedMemory& operator=(const SharedMemory&) = delete;

    // Opens whatever of memory and data-ready signal is not open yet;
    // true when both are.
    bool open();
    // Releases both; nothing is mapped until the next open().
    void close();

    // Follows changes of what backs the memory since open() or the last call:
    // a file that was replaced (new inode), grew or shrank is mapped again.
    // True when the memory now belongs to another simulator run, so tick
    // counts seen before mean nothing.
    bool refresh();

    // The mapped bytes; empty when nothing is mapped.
    ByteView view() const;
    // Changes whenever view() changes, so copies taken from it can be
    // recognised as stale.
    std::uint64_t generation() const;

    // Blocks until the simulator may have published a sample, at most limit.
    void waitForDataReady(std::chrono::nanoseconds limit);
    // The caller found a new sample with this tick (where there is no event,
    // its pace tells the waits how long they may sleep).
    void sampleSeen(std::int32_t tick);

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
};

} // namespace simlink
