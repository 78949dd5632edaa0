#include "tools/vantor-sim/SharedRegion.h"

#include "telemetry/ByteOrder.h"
#include "telemetry/Layout.h"
#include "telemetry/SdkNames.h"

#include <cstring>
#include <windows.h>

namespace vsim {

namespace {

constexpr const wchar_t* MappingName = telemetry::MemoryMappingNameWide;
constexpr const wchar_t* DataReadyEventName = telemetry::DataReadyEventNameWide;

// Readers that keep a mapping open keep it alive between two runs, so every
// run asks for the same generous size instead of exactly what it needs.
constexpr std::size_t MinimumMappingSize = 4u << 20;

std::string lastError(const std::string& what)
{
    return what + " (error " + std::to_string(GetLastError()) + ")";
}

std::int32_t highestTick(const std::uint8_t* data)
{
    std::int32_t best = 0;
    for (int i = 0; i < telemetry::kMaxBuffers; ++i) {
        const std::int32_t t = telemetry::loadInt32(data + telemetry::bufferTickOffset(i));
        if (t > best)
            best = t;
    }
    return best;
}

// The named mapping and the auto-reset data-ready event.
class MappingRegion : public SharedRegion
{
public:
    ~MappingRegion() override
    {
        if (view)
            UnmapViewOfFile(view);
        if (mapping)
            CloseHandle(mapping);
        if (event)
            CloseHandle(event);
    }

    bool create(std::size_t size, std::string& error)
    {
        length = size < MinimumMappingSize ? MinimumMappingSize : size;
        const auto size64 = static_cast<unsigned long long>(length);
        mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE,
                                     DWORD(size64 >> 32), DWORD(size64 & 0xffffffffu), MappingName);
        if (!mapping) {
            error = lastError(std::string("cannot create the file mapping ") +
                              telemetry::MemoryMappingName);
            return false;
        }
        const bool existed = GetLastError() == ERROR_ALREADY_EXISTS;
        view = static_cast<std::uint8_t*>(MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, length));
        if (!view) {
            error = lastError(existed ? std::string("the file mapping ") +
                                            telemetry::MemoryMappingName +
                                            " exists "
                                            "already and is too small (is a simulator running?)"
                                      : std::string("cannot map ") + telemetry::MemoryMappingName);
            return false;
        }
        if (existed && anotherPublisherIsLive()) {
            error = std::string("another simulator is publishing in ") +
                    telemetry::MemoryMappingName + " already";
            return false;
        }
        event = CreateEventW(nullptr, FALSE, FALSE, DataReadyEventName);
        if (!event) {
            error =
                lastError(std::string("cannot create the event ") + telemetry::DataReadyEventName);
            return false;
        }
        // A mapping kept alive by a reader still holds the last run's block;
        // readers must see nothing until this run has written its own.
        std::memset(view, 0, length);
        return true;
    }

    std::uint8_t* data() override { return view; }
    std::size_t size() const override { return length; }
    bool makeVisible(std::string&) override { return true; }
    void signalDataReady() override { SetEvent(event); }
    std::string location() const override { return telemetry::MemoryMappingName; }

private:
    // A mapping left behind by a publisher that has gone still has its old
    // tick counts; a live one raises them within a few samples.
    bool anotherPublisherIsLive() const
    {
        if ((telemetry::loadInt32(view + telemetry::kStatusOffset) & telemetry::kStatusConnected) ==
            0)
            return false;
        const std::int32_t before = highestTick(view);
        Sleep(250);
        return highestTick(view) != before;
    }

    HANDLE mapping = nullptr;
    HANDLE event = nullptr;
    std::uint8_t* view = nullptr;
    std::size_t length = 0;
};

} // namespace

std::unique_ptr<SharedRegion> createSharedRegion(std::size_t size, const std::string&,
                                                 std::string& error)
{
    auto region = std::make_unique<MappingRegion>();
    if (!region->create(size, error))
        return nullptr;
    return region;
}

std::string defaultRuntimeDir(std::string&)
{
    return {};
}

} // namespace vsim
