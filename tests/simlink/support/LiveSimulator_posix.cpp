/*
 * Keeps a memory file and, unless told otherwise, a wake-up file in a fresh temporary directory,
 * and maps the memory file shared so that writes through memory() reach whoever else maps it. The
 * constructor, replaceFile() and resizeInPlace() all end in mapCurrent(), which remaps the current
 * descriptor at the current size. A pointer taken from memory() before either of the last two
 * calls is therefore stale afterwards and must be fetched again.
 */
#include "tests/simlink/support/LiveSimulator.h"
#include "platform/WakeFile.h"
#include "telemetry/SdkNames.h"

#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace simtest {

namespace {
std::runtime_error systemError(const std::string& what)
{
    return std::runtime_error(what + ": " + std::strerror(errno));
}
} // namespace

struct LiveSimulator::Impl
{
    std::string dir;
    int fd = -1;
    std::uint8_t* base = nullptr;
    std::size_t size = 0;
    Wakes wakes = Wakes::Raised;
    platform::WakeFile wake;

    std::string path() const { return dir + "/" + telemetry::MemoryFileName; }
    std::string wakePath() const { return dir + "/" + telemetry::DataReadyFileName; }

    // munmap needs the length used for mapping, so this has to run before size changes. Clearing
    // base makes a second call harmless.
    void unmap()
    {
        if (base != nullptr)
            ::munmap(base, size);
        base = nullptr;
    }

    void mapCurrent()
    {
        unmap();
        // mmap rejects a zero length, so an empty file stays unmapped and memory() returns null.
        if (size == 0)
            return;
        void* mapped = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (mapped == MAP_FAILED)
            throw systemError("mmap");
        base = static_cast<std::uint8_t*>(mapped);
    }

    // The new file is opened and sized before the old mapping and descriptor are released, so a
    // failure up to there leaves the old ones in use.
    void createFile(const std::string& at, std::size_t length)
    {
        const int file = ::open(at.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (file < 0)
            throw systemError("open " + at);
        if (::ftruncate(file, static_cast<off_t>(length)) != 0)
            throw systemError("ftruncate");
        unmap();
        if (fd >= 0)
            ::close(fd);
        fd = file;
        size = length;
        mapCurrent();
    }
};

LiveSimulator::LiveSimulator(std::size_t size, Wakes wakes) : impl(std::make_unique<Impl>())
{
    impl->wakes = wakes;
    const char* tmp = std::getenv("TMPDIR");
    // mkdtemp overwrites the six X's in place, so templ holds the real directory name afterwards.
    std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/vantor-simlink-XXXXXX";
    if (::mkdtemp(templ.data()) == nullptr)
        throw systemError("mkdtemp");
    impl->dir = templ;
    impl->createFile(impl->path(), size);
    std::string error;
    if (wakes != Wakes::NoFile && !impl->wake.create(impl->wakePath(), error))
        throw std::runtime_error(error);
}

LiveSimulator::LiveSimulator(const std::vector<std::uint8_t>& bytes) : LiveSimulator(bytes.size())
{
    // For empty input memory() is null, which memcpy must not be given.
    if (!bytes.empty())
        std::memcpy(memory(), bytes.data(), bytes.size());
}

LiveSimulator::~LiveSimulator()
{
    // rmdir removes only an empty directory, so the files go first. The ".new" file is there only
    // if a replacement stopped before its rename.
    impl->unmap();
    if (impl->fd >= 0)
        ::close(impl->fd);
    ::unlink(impl->path().c_str());
    ::unlink((impl->path() + ".new").c_str());
    ::unlink(impl->wakePath().c_str());
    ::rmdir(impl->dir.c_str());
}

std::uint8_t* LiveSimulator::memory()
{
    return impl->base;
}
std::size_t LiveSimulator::size() const
{
    return impl->size;
}
std::string LiveSimulator::runtimeDir() const
{
    return impl->dir;
}
void LiveSimulator::signalDataReady()
{
    if (impl->wakes == Wakes::Raised)
        impl->wake.raise();
}
std::string LiveSimulator::memoryFilePath() const
{
    return impl->path();
}

void LiveSimulator::replaceFile(std::size_t newSize)
{
    // Building under another name and renaming swaps the path in one step. The descriptor and
    // mapping follow the inode, so they stay valid across the rename, while a reader that mapped
    // the old file keeps seeing the old one.
    const std::string fresh = impl->path() + ".new";
    impl->createFile(fresh, newSize);
    if (::rename(fresh.c_str(), impl->path().c_str()) != 0)
        throw systemError("rename");
    // A new run makes its own wake-up file.
    std::string error;
    if (impl->wakes != Wakes::NoFile && !impl->wake.create(impl->wakePath(), error))
        throw std::runtime_error(error);
}

void LiveSimulator::resizeInPlace(std::size_t newSize)
{
    if (::ftruncate(impl->fd, static_cast<off_t>(newSize)) != 0)
        throw systemError("ftruncate");
    impl->unmap(); // with the size it was mapped with
    impl->size = newSize;
    impl->mapCurrent();
}

} // namespace simtest
