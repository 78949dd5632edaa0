#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vsim {

// The block of memory that readers see: a file in the runtime directory on
// Linux, the named file mapping (and the data-ready event) on Windows.
class SharedRegion
{
public:
    virtual ~SharedRegion() = default;

    virtual std::uint8_t* data() = 0;
    virtual std::size_t size() const = 0;

    // Makes the fully written block visible to readers. On Linux this
    // moves the prepared file into place in one step; on Windows the
    // mapping is visible from the start.
    virtual bool makeVisible(std::string& error) = 0;

    // Tells waiting readers that a new sample is there.
    virtual void signalDataReady() = 0;

    // Where readers find the block, for messages.
    virtual std::string location() const = 0;
};

// A region in the process's own memory, read back in place.
class MemoryRegion : public SharedRegion
{
public:
    explicit MemoryRegion(std::size_t size) : bytes(size) {}

    std::uint8_t* data() override { return bytes.data(); }
    std::size_t size() const override { return bytes.size(); }
    bool makeVisible(std::string&) override
    {
        visible = true;
        return true;
    }
    void signalDataReady() override { ++dataReadySignals; }
    std::string location() const override { return "process memory"; }

    std::vector<std::uint8_t> bytes;
    bool visible = false;
    int dataReadySignals = 0;
};

// The platform's region of at least `size` bytes. runtimeDir names the
// folder of the memory file on Linux and is ignored on Windows. Null with a
// reason when it cannot be created.
std::unique_ptr<SharedRegion> createSharedRegion(std::size_t size, const std::string& runtimeDir,
                                                 std::string& error);

// The folder readers look in when none is given: $XDG_RUNTIME_DIR, else the
// per-user fallback under the temporary folder that Qt uses as well (note
// says so). Empty on Windows, where no folder is involved.
std::string defaultRuntimeDir(std::string& note);

} // namespace vsim
