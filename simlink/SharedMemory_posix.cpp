// The memory file IRSDKMemMapFileName in the runtime directory, written by
// whatever program plays the simulator's part.
#include "simlink/SharedMemory.h"
#include "platform/WakeFile.h"
#include "simlink/SamplePace.h"
#include "telemetry/SdkNames.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/inotify.h>
#endif

namespace simlink {

namespace {
constexpr const char* kMemoryFileName = telemetry::MemoryFileName;
constexpr const char* kWakeFileName = telemetry::DataReadyFileName;
// How often the tick counts are checked while a sample is due.
constexpr std::chrono::milliseconds kPollInterval{1};
// How often the folder's changes are read at the least while the writer's
// raises bring its samples.
constexpr std::chrono::milliseconds kWatchReadEvery{100};
} // namespace

struct SharedMemory::Impl
{
    std::string folder;
    std::string path;
    bool wanted = false; // open() was called and close() was not
    int fd = -1;
    void* base = nullptr;
    std::size_t size = 0;
    dev_t device = 0;
    ino_t inode = 0;
    std::uint64_t generation = 0;
    SamplePace pace;
    SamplePace::Clock::time_point lastEmptyLook; // when a wait last began: nothing new then

    // The writer's wake-up file, if it keeps one: raised after each sample,
    // it lets the waits sleep until then. Trusted only while the samples
    // come with raises (a file left by another writer does not move).
    std::string wakePath;
    platform::WakeFile wake;
    bool wakeMayHaveChanged = false; // look for the file again at the next refresh
    std::uint32_t countBeforeLook = 0; // the file's count before the caller's last look
    bool haveCountAtSample = false;
    std::uint32_t countAtSample = 0;
    bool writerRaises = false; // the count moved between the last two samples
    bool raisedLastWait = false; // the last wait ended with a raise
    bool sampleSinceWait = false;

    // Not trusted again until two samples come with raises.
    void distrustWriter()
    {
        writerRaises = false;
        raisedLastWait = false;
        haveCountAtSample = false;
    }

    void forgetWriter()
    {
        distrustWriter();
        wakeMayHaveChanged = true;
    }

    void followWakeFile()
    {
        if (!wanted || wakePath.empty())
            return;
        // Without a watch the file is looked at every time.
        if (!std::exchange(wakeMayHaveChanged, false) && watch >= 0)
            return;
        if (wake.isOpen() && !wake.replaced())
            return;
        distrustWriter();
        if (wake.open(wakePath))
            countBeforeLook = wake.count();
    }

    // Changes to the file's folder, so that the file is looked at only when
    // something happened to it, not on every poll. -1: looked at every time.
    int watch = -1;
    // The last wait polled the watch and nothing came, or ended with a raise
    // soon after the watch was last read.
    bool quietSinceWait = false;
    SamplePace::Clock::time_point watchRead;

    void startWatch()
    {
#ifdef __linux__
        if (watch >= 0 || folder.empty())
            return;
        watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        constexpr std::uint32_t events = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                                         IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_DELETE_SELF |
                                         IN_MOVE_SELF | IN_ONLYDIR;
        if (watch >= 0 && ::inotify_add_watch(watch, folder.c_str(), events) < 0)
            stopWatch();
#endif
    }

    void stopWatch()
    {
        if (watch >= 0)
            ::close(watch);
        watch = -1;
        quietSinceWait = false;
    }

    // False only when the watch says nothing happened to the file since the
    // last look; the events are used up.
    bool mayHaveChanged()
    {
        if (watch < 0)
            return true;
        if (quietSinceWait) {
            quietSinceWait = false;
            return false;
        }
#ifdef __linux__
        watchRead = SamplePace::Clock::now();
        alignas(inotify_event) char events[4096];
        bool changed = false;
        bool watchGone = false;
        for (;;) {
            const ssize_t n = ::read(watch, events, sizeof events);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                watchGone = watchGone || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
                break;
            }
            for (ssize_t at = 0; at < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(events + at);
                if (event->mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT))
                    watchGone = true;
                if ((event->mask & IN_Q_OVERFLOW) ||
                    (event->len > 0 && std::strcmp(event->name, kMemoryFileName) == 0))
                    changed = true;
                if ((event->mask & IN_Q_OVERFLOW) ||
                    (event->len > 0 && std::strcmp(event->name, kWakeFileName) == 0))
                    wakeMayHaveChanged = true;
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        if (watchGone)
            stopWatch(); // the folder itself went: look at the files every time
        return changed || watchGone;
#else
        return true;
#endif
    }

    void unmap()
    {
        if (base != nullptr) {
            ::munmap(base, size);
            ++generation;
        }
        if (fd >= 0)
            ::close(fd);
        base = nullptr;
        size = 0;
        fd = -1;
    }

    // What refresh() does to the mapping; true when it is another run's now.
    bool followFile();

    // Maps the file the path names now, in place of the current mapping.
    bool mapFile()
    {
        if (path.empty())
            return false;
        // O_NONBLOCK: a FIFO put in the file's place must not hang us.
        const int file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
        if (file < 0)
            return false;
        struct stat info;
        if (::fstat(file, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size <= 0) {
            ::close(file);
            return false;
        }
        const auto length = static_cast<std::size_t>(info.st_size);
        void* mapped = ::mmap(nullptr, length, PROT_READ, MAP_SHARED, file, 0);
        if (mapped == MAP_FAILED) {
            ::close(file);
            return false;
        }
        unmap();
        fd = file;
        base = mapped;
        size = length;
        device = info.st_dev;
        inode = info.st_ino;
        ++generation;
        wakeMayHaveChanged = true; // a new writer may have made its own
        return true;
    }
};

SharedMemory::SharedMemory(std::string runtimeDir) : impl(std::make_unique<Impl>())
{
    if (!runtimeDir.empty()) {
        impl->folder = runtimeDir;
        impl->path = runtimeDir + "/" + kMemoryFileName;
        impl->wakePath = runtimeDir + "/" + kWakeFileName;
    }
}

SharedMemory::~SharedMemory()
{
    impl->unmap();
    impl->stopWatch();
}

bool SharedMemory::open()
{
    impl->wanted = true;
    // Watched before the file is first looked at, so no change goes unseen.
    impl->startWatch();
    impl->wakeMayHaveChanged = true;
    return impl->base != nullptr || impl->mapFile();
}

void SharedMemory::close()
{
    impl->wanted = false;
    impl->pace.forget();
    impl->forgetWriter();
    impl->wake.close();
    impl->unmap();
    impl->stopWatch();
}

bool SharedMemory::refresh()
{
    const bool anotherRun = impl->followFile();
    if (anotherRun) {
        impl->pace.forget();
        impl->forgetWriter();
    }
    impl->followWakeFile();
    return anotherRun;
}

bool SharedMemory::Impl::followFile()
{
    Impl& m = *this;
    if (!m.wanted)
        return false;
    if (m.base == nullptr)
        return m.mapFile();
    if (!m.mayHaveChanged())
        return false;

    // Pages beyond the end of a file that shrank in place would fault on
    // access, so such a mapping must go even if nothing can replace it.
    struct stat own;
    const bool shrunk = ::fstat(m.fd, &own) != 0 || own.st_size < static_cast<off_t>(m.size);
    struct stat named;
    const bool pathOk = ::stat(m.path.c_str(), &named) == 0;
    const bool replaced = pathOk && (named.st_dev != m.device || named.st_ino != m.inode);
    const bool resized = pathOk && !replaced && named.st_size != static_cast<off_t>(m.size);
    if (!shrunk && !replaced && !resized)
        return false;

    const dev_t oldDevice = m.device;
    const ino_t oldInode = m.inode;
    if (!m.mapFile()) {
        // A grown file whose new size cannot be mapped still has its old,
        // sound mapping; anything else is stale or unsafe.
        if (shrunk || replaced)
            m.unmap();
        return shrunk || replaced;
    }
    return m.device != oldDevice || m.inode != oldInode;
}

ByteView SharedMemory::view() const
{
    return {static_cast<const std::uint8_t*>(impl->base), impl->size};
}

std::uint64_t SharedMemory::generation() const
{
    return impl->generation;
}

void SharedMemory::waitForDataReady(std::chrono::nanoseconds limit)
{
    if (limit <= std::chrono::nanoseconds::zero())
        return;
    Impl& m = *impl;
    if (m.wake.isOpen() && m.writerRaises) {
        // A raise that brought no sample may come from a writer that put its
        // files in place of these: back at once, so that the caller's next
        // look reads the folder's changes.
        if (std::exchange(m.raisedLastWait, false) && !m.sampleSinceWait) {
            m.quietSinceWait = false;
            return;
        }
        // Until the writer raises its file (at once if it did since the
        // caller looked), at most the limit. After a raise the sample is
        // looked at, the folder only if none came.
        m.sampleSinceWait = false;
        m.lastEmptyLook = SamplePace::Clock::now();
        m.raisedLastWait = m.wake.waitWhile(m.countBeforeLook, limit);
        m.countBeforeLook = m.wake.count();
        m.quietSinceWait = m.raisedLastWait && SamplePace::Clock::now() - m.watchRead < kWatchReadEvery;
        return;
    }
    // While the writer's pace says no sample is due, one sleep up to when it
    // may be; then short ones.
    const auto now = SamplePace::Clock::now();
    impl->lastEmptyLook = now;
    const auto quietUntil = impl->pace.quietUntil();
    const std::chrono::nanoseconds quiet =
        quietUntil > now ? std::chrono::nanoseconds(quietUntil - now) : std::chrono::nanoseconds(kPollInterval);
    const std::chrono::nanoseconds slice = std::min(limit, quiet);
    if (impl->watch < 0) {
        std::this_thread::sleep_for(slice);
    } else {
        // The same one call as a sleep, and it also tells whether the file's
        // folder changed meanwhile (an event ends it early).
        pollfd watched{impl->watch, POLLIN, 0};
        const timespec timeout{static_cast<time_t>(slice.count() / 1000000000),
                               static_cast<long>(slice.count() % 1000000000)};
        impl->quietSinceWait = ::ppoll(&watched, 1, &timeout, nullptr) == 0;
    }
    impl->countBeforeLook = impl->wake.count();
}

void SharedMemory::sampleSeen(std::int32_t tick)
{
    Impl& m = *impl;
    m.pace.seen(tick, SamplePace::Clock::now(), m.lastEmptyLook);
    m.sampleSinceWait = true;
    if (m.wake.isOpen()) {
        const std::uint32_t count = m.wake.count();
        m.writerRaises = m.haveCountAtSample && count != m.countAtSample;
        m.countAtSample = count;
        m.haveCountAtSample = true;
    }
}

} // namespace simlink
