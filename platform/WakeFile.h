#pragma once

// A counter in a small file that every process mapping it can wait on: the
// writer of a shared block raises it after each update and readers sleep
// until it moves, where the system has no named event to wait on (the
// simulator's data-ready event on Windows). One 32-bit counter, the file's
// first four bytes; Linux: a futex on the shared mapping, so a raise wakes
// waiters in any process at once. Elsewhere the wait is a plain sleep.
// Plain C++; not built for Windows.

#include <chrono>
#include <cstdint>
#include <string>
#include <sys/types.h>

namespace platform {

class WakeFile
{
public:
    WakeFile() = default;
    ~WakeFile();
    WakeFile(const WakeFile&) = delete;
    WakeFile& operator=(const WakeFile&) = delete;

    // The writer's side: a fresh file at path, put in place in one step (a
    // reader never maps one that is half made), readable by others; it
    // replaces one left there by an earlier writer, whose waiters are woken.
    bool create(const std::string& path, std::string& error);
    // Adds one and wakes every process waiting on the file.
    void raise();

    // The reader's side: maps the file at path read-only; false when there is
    // none or it is too short to hold the counter.
    bool open(const std::string& path);
    void close();
    bool isOpen() const { return counter != nullptr; }
    // The path names another file (or none) now than the one mapped.
    bool replaced() const;

    std::uint32_t count() const;
    // Blocks while the count is `seen`, at most limit; true when it moved
    // (also when it had moved already).
    bool waitWhile(std::uint32_t seen, std::chrono::nanoseconds limit) const;

private:
    bool openAt(const std::string& path, bool writable);
    bool map(int fd, bool writable);

    std::uint32_t* counter = nullptr;
    std::string mappedPath;
    dev_t device = 0;
    ino_t inode = 0;
};

} // namespace platform
