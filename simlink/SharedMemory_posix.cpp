// The memory file IRSDKMemMapFileName in the runtime directory, written by
// whatever program plays the simulator's part.
#include "simlink/SharedMemory.h"

#include <algorithm>
#include <thread>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace simlink {

namespace {
constexpr const char* kMemoryFileName = "IRSDKMemMapFileName";
// How often the tick counts are checked while waiting for a sample.
constexpr std::chrono::milliseconds kPollInterval{1};
} // namespace

struct SharedMemory::Impl
{
    std::string path;
    bool wanted = false; // open() was called and close() was not
    int fd = -1;
    void* base = nullptr;
    std::size_t size = 0;
    dev_t device = 0;
    ino_t inode = 0;
    std::uint64_t generation = 0;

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
        return true;
    }
};

SharedMemory::SharedMemory(std::string runtimeDir) : impl(std::make_unique<Impl>())
{
    if (!runtimeDir.empty())
        impl->path = runtimeDir + "/" + kMemoryFileName;
}

SharedMemory::~SharedMemory()
{
    impl->unmap();
}

bool SharedMemory::open()
{
    impl->wanted = true;
    return impl->base != nullptr || impl->mapFile();
}

void SharedMemory::close()
{
    impl->wanted = false;
    impl->unmap();
}

bool SharedMemory::refresh()
{
    Impl& m = *impl;
    if (!m.wanted)
        return false;
    if (m.base == nullptr)
        return m.mapFile();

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
    if (limit > std::chrono::nanoseconds::zero())
        std::this_thread::sleep_for(std::min<std::chrono::nanoseconds>(limit, kPollInterval));
}

} // namespace simlink
