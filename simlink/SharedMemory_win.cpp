// The simulator's named mapping and data-ready event.
#include "simlink/SharedMemory.h"
#include "telemetry/SdkNames.h"

#include <windows.h>

namespace simlink {

namespace {
constexpr const wchar_t* kMappingName = telemetry::MemoryMappingNameWide;
constexpr const wchar_t* kEventName = telemetry::DataReadyEventNameWide;
} // namespace

struct SharedMemory::Impl
{
    HANDLE mapping = nullptr;
    const void* view = nullptr;
    std::size_t size = 0;
    HANDLE event = nullptr;
    std::uint64_t generation = 0;
};

SharedMemory::SharedMemory(std::string) : impl(std::make_unique<Impl>()) {}

SharedMemory::~SharedMemory()
{
    close();
}

bool SharedMemory::open()
{
    Impl& m = *impl;
    if (m.mapping == nullptr)
        m.mapping = ::OpenFileMappingW(FILE_MAP_READ, FALSE, kMappingName);
    if (m.mapping != nullptr && m.view == nullptr) {
        const void* view = ::MapViewOfFile(m.mapping, FILE_MAP_READ, 0, 0, 0);
        MEMORY_BASIC_INFORMATION info{};
        if (view != nullptr && ::VirtualQuery(view, &info, sizeof info) == sizeof info) {
            m.view = view;
            m.size = info.RegionSize;
            ++m.generation;
        } else if (view != nullptr) {
            ::UnmapViewOfFile(view);
        }
    }
    if (m.event == nullptr)
        m.event = ::OpenEventW(SYNCHRONIZE, FALSE, kEventName);
    return m.mapping != nullptr && m.view != nullptr && m.event != nullptr;
}

void SharedMemory::close()
{
    Impl& m = *impl;
    if (m.event != nullptr)
        ::CloseHandle(m.event);
    if (m.view != nullptr) {
        ::UnmapViewOfFile(m.view);
        ++m.generation;
    }
    if (m.mapping != nullptr)
        ::CloseHandle(m.mapping);
    m.event = nullptr;
    m.view = nullptr;
    m.size = 0;
    m.mapping = nullptr;
}

// A named mapping keeps its size for its whole life, and the simulator
// reuses it on a restart while we hold it open: nothing to follow.
bool SharedMemory::refresh()
{
    return false;
}

ByteView SharedMemory::view() const
{
    return {static_cast<const std::uint8_t*>(impl->view), impl->size};
}

std::uint64_t SharedMemory::generation() const
{
    return impl->generation;
}

void SharedMemory::sampleSeen(std::int32_t)
{
    // The event says when a sample comes: nothing to learn.
}

void SharedMemory::waitForDataReady(std::chrono::nanoseconds limit)
{
    if (limit <= std::chrono::nanoseconds::zero())
        return;
    // Round up, so that a wait never ends before the caller's time-out.
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(limit).count();
    const DWORD timeout = static_cast<DWORD>(ms);
    if (impl->event != nullptr)
        ::WaitForSingleObject(impl->event, timeout);
    else
        ::Sleep(timeout);
}

} // namespace simlink
