#include "platform/WakeFile.h"
#include "telemetry/SdkNames.h"
#include "tools/vantor-sim/SharedRegion.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vsim {

namespace {

constexpr const char* MemoryFileName = telemetry::MemoryFileName;
constexpr const char* WakeFileName = telemetry::DataReadyFileName;

std::string systemError(const std::string& what)
{
    return what + ": " + std::strerror(errno);
}

// The memory file, prepared under a temporary name and renamed into place
// once it holds a complete block, so a reader never maps a half-written one;
// and the wake-up file beside it, raised after each sample in place of the
// data-ready event.
class FileRegion : public SharedRegion
{
public:
    ~FileRegion() override
    {
        // Waiting readers look once more and find the memory as it was left.
        wake.raise();
        if (mapping != MAP_FAILED)
            munmap(mapping, length);
        if (fd >= 0)
            ::close(fd);
        if (!tempPath.empty())
            ::unlink(tempPath.c_str());
    }

    bool create(std::size_t size, const std::string& dir, std::string& error)
    {
        struct stat st
        {
        };
        if (dir.empty()) {
            error = "no runtime directory given";
            return false;
        }
        if (::stat(dir.c_str(), &st) != 0) {
            error = systemError("runtime directory " + dir);
            return false;
        }
        if (!S_ISDIR(st.st_mode)) {
            error = "runtime directory " + dir + " is not a folder";
            return false;
        }
        finalPath = dir + "/" + MemoryFileName;
        wakePath = dir + "/" + WakeFileName;
        std::string pattern = dir + "/." + MemoryFileName + ".XXXXXX";
        fd = ::mkstemp(pattern.data());
        if (fd < 0) {
            error = systemError("cannot create a file in " + dir);
            return false;
        }
        tempPath = pattern;
        ::fchmod(fd, 0644);
        length = size;
        if (::ftruncate(fd, off_t(size)) != 0) {
            error = systemError("cannot size " + tempPath);
            return false;
        }
        mapping = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (mapping == MAP_FAILED) {
            error = systemError("cannot map " + tempPath);
            return false;
        }
        return true;
    }

    std::uint8_t* data() override { return static_cast<std::uint8_t*>(mapping); }
    std::size_t size() const override { return length; }

    bool makeVisible(std::string& error) override
    {
        if (tempPath.empty())
            return true;
        if (::rename(tempPath.c_str(), finalPath.c_str()) != 0) {
            error = systemError("cannot move the memory file to " + finalPath);
            return false;
        }
        tempPath.clear();
        // Readers that find no wake-up file look at the tick counts instead.
        return wake.create(wakePath, error);
    }

    void signalDataReady() override { wake.raise(); }

    std::string location() const override { return finalPath; }

private:
    int fd = -1;
    void* mapping = MAP_FAILED;
    std::size_t length = 0;
    std::string tempPath;
    std::string finalPath;
    std::string wakePath;
    platform::WakeFile wake;
};

} // namespace

std::unique_ptr<SharedRegion> createSharedRegion(std::size_t size, const std::string& runtimeDir,
                                                 std::string& error)
{
    auto region = std::make_unique<FileRegion>();
    if (!region->create(size, runtimeDir, error))
        return nullptr;
    return region;
}

std::string defaultRuntimeDir(std::string& note)
{
    const char* xdg = std::getenv("XDG_RUNTIME_DIR");
    if (xdg && *xdg)
        return xdg;
    // Without XDG_RUNTIME_DIR, Qt's runtime location (which Vantor reads)
    // is <temporary folder>/runtime-<user name>, owned by the user, mode 0700.
    const char* tmp = std::getenv("TMPDIR");
    std::string base = tmp && *tmp ? tmp : "/tmp";
    while (base.size() > 1 && base.back() == '/')
        base.pop_back();
    const passwd* pw = ::getpwuid(::geteuid());
    const std::string user = pw && pw->pw_name ? pw->pw_name : std::to_string(::geteuid());
    const std::string dir = base + "/runtime-" + user;
    if (::mkdir(dir.c_str(), 0700) == 0 || errno == EEXIST)
        note = "XDG_RUNTIME_DIR is not set; using " + dir;
    return dir;
}

} // namespace vsim
