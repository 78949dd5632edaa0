/*
 * Shares a counter between processes through a mapped file, so that readers can sleep until a
 * writer moves it. A writer calls create() once and raise() after each update; a reader calls
 * open(), takes count() and hands that value to waitWhile(), and can ask replaced() whether it has
 * to open the path again. Both sides get their mapping from map(), which also records the file's
 * identity. A null counter means that nothing is mapped.
 */
#include "platform/WakeFile.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef __linux__
#include <linux/futex.h>
#include <sys/syscall.h>
#endif

namespace platform {

namespace {
constexpr std::size_t CounterSize = sizeof(std::uint32_t);

std::atomic<std::uint32_t>& atomicAt(std::uint32_t* word)
{
    static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t) &&
                      std::atomic<std::uint32_t>::is_always_lock_free,
                  "the counter is shared with other processes as a plain word");
    return *reinterpret_cast<std::atomic<std::uint32_t>*>(word);
}

std::string systemError(const std::string& what)
{
    return what + ": " + std::strerror(errno);
}
} // namespace

WakeFile::~WakeFile()
{
    close();
}

bool WakeFile::map(int fd, bool writable)
{
    struct stat info;
    // The size is checked because an empty file can be mapped without an error, and touching the
    // counter would then raise SIGBUS.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) ||
        info.st_size < static_cast<off_t>(CounterSize))
        return false;
    void* at = ::mmap(nullptr, CounterSize, writable ? PROT_READ | PROT_WRITE : PROT_READ, MAP_SHARED, fd, 0);
    if (at == MAP_FAILED)
        return false;
    // The old mapping goes only after the new one has succeeded. This also clears mappedPath, so
    // callers set the path after map().
    close();
    counter = static_cast<std::uint32_t*>(at);
    device = info.st_dev;
    inode = info.st_ino;
    return true;
}

bool WakeFile::create(const std::string& path, std::string& error)
{
    close();
    // The temporary file lies in the same directory because rename() replaces a file in one step
    // only within a file system. mkstemp() writes the chosen name over the X characters.
    std::string preparing = path + ".XXXXXX";
    const int fd = ::mkstemp(preparing.data());
    if (fd < 0) {
        error = systemError("cannot create " + preparing);
        return false;
    }
    // mkstemp() gives access to the owner alone, hence the fchmod(). ftruncate() fills the file
    // with zeros, so the count starts at 0, and it must come before map(), which refuses a shorter
    // file.
    const bool made = ::fchmod(fd, 0644) == 0 && ::ftruncate(fd, CounterSize) == 0 && map(fd, true);
    if (!made)
        error = systemError("cannot prepare " + preparing);
    ::close(fd);
    // Processes still waiting on an earlier writer's file are woken once the
    // new one is in place, so that they find it.
    WakeFile earlier;
    // Opened before the rename, after which the path leads to the new file. If there is no earlier
    // file this stays unmapped and its raise() does nothing.
    earlier.openAt(path, true);
    if (made && ::rename(preparing.c_str(), path.c_str()) != 0)
        error = systemError("cannot move the wake-up file to " + path);
    else if (made) {
        mappedPath = path;
        earlier.raise();
        return true;
    }
    ::unlink(preparing.c_str());
    close();
    return false;
}

void WakeFile::raise()
{
    if (counter == nullptr)
        return;
    // The release pairs with the acquire in count(): a reader that sees the new count also sees
    // what was written before the raise. Wrapping from 4294967295 to 0 does no harm, as counts are
    // compared only for being different.
    atomicAt(counter).fetch_add(1, std::memory_order_release);
#ifdef __linux__
    // Not FUTEX_PRIVATE_FLAG: the waiters are other processes.
    ::syscall(SYS_futex, counter, FUTEX_WAKE, INT_MAX, nullptr, nullptr, 0);
#endif
}

bool WakeFile::open(const std::string& path)
{
    return openAt(path, false);
}

bool WakeFile::openAt(const std::string& path, bool writable)
{
    close();
    // O_NONBLOCK: a FIFO put in the file's place must not hang us.
    const int fd = ::open(path.c_str(), (writable ? O_RDWR : O_RDONLY) | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return false;
    const bool mapped = map(fd, writable);
    ::close(fd);
    if (mapped)
        mappedPath = path;
    return mapped;
}

void WakeFile::close()
{
    if (counter != nullptr)
        ::munmap(counter, CounterSize);
    counter = nullptr;
    mappedPath.clear();
}

bool WakeFile::replaced() const
{
    if (counter == nullptr)
        return false;
    struct stat info;
    // The mapping keeps the old inode in use, so a new file on that device cannot be given the
    // same number while this one is mapped.
    return ::stat(mappedPath.c_str(), &info) != 0 || info.st_dev != device || info.st_ino != inode;
}

std::uint32_t WakeFile::count() const
{
    return counter == nullptr ? 0 : atomicAt(counter).load(std::memory_order_acquire);
}

bool WakeFile::waitWhile(std::uint32_t seen, std::chrono::nanoseconds limit) const
{
    if (count() != seen)
        return true;
    // With nothing mapped the count reads as 0, so a wait on 0 ends here at once instead of
    // passing a null address on.
    if (counter == nullptr || limit <= std::chrono::nanoseconds::zero())
        return false;
#ifdef __linux__
    // The time-out is relative and split in two: 1500000000 ns becomes 1 s and 500000000 ns.
    const timespec timeout{static_cast<time_t>(limit.count() / 1000000000),
                           static_cast<long>(limit.count() % 1000000000)};
    // Returns at a raise, at the time-out, or at once when the count has
    // moved since it was read (no raise between the look and the wait is lost).
    ::syscall(SYS_futex, counter, FUTEX_WAIT, seen, &timeout, nullptr, 0);
#else
    std::this_thread::sleep_for(limit);
#endif
    // The count decides, not the result of the wait: a signal can end the sleep early, and then
    // this is false before the limit has passed.
    return count() != seen;
}

} // namespace platform
