/*
 * Creates the named mapping and the named event that a live link opens, and holds both for the
 * object's lifetime. Construction insists on being the creator of each name, so two instances
 * cannot exist at once in a session. Tests write through the view and then call signalDataReady().
 */
#include "tests/simlink/support/LiveSimulator.h"

#include <cstring>
#include <stdexcept>
#include <string>

#include <windows.h>

namespace simtest {

namespace {
std::runtime_error systemError(const std::string& what)
{
    return std::runtime_error(what + " failed, error " + std::to_string(::GetLastError()));
}
} // namespace

struct LiveSimulator::Impl
{
    HANDLE mapping = nullptr;
    std::uint8_t* view = nullptr;
    HANDLE event = nullptr;
    std::size_t size = 0;
};

LiveSimulator::LiveSimulator(std::size_t size, Wakes) : impl(std::make_unique<Impl>())
{
    // A request for 0 bytes becomes 1, and size() then reports 1.
    impl->size = size > 0 ? size : 1;
    // The API takes the length as two 32-bit halves: 4096 becomes 0 and 4096, 5 GiB becomes 1 and
    // 1073741824.
    const auto length = static_cast<unsigned long long>(impl->size);
    ::SetLastError(ERROR_SUCCESS);
    impl->mapping = ::CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE,
                                         static_cast<DWORD>(length >> 32),
                                         static_cast<DWORD>(length), L"Local\\IRSDKMemMapFileName");
    // A mapping left over from an earlier test would keep its old size and
    // content: every test must start from a fresh one.
    if (impl->mapping == nullptr || ::GetLastError() == ERROR_ALREADY_EXISTS)
        throw systemError("CreateFileMappingW (fresh)");
    // A length of 0 maps the whole object.
    impl->view =
        static_cast<std::uint8_t*>(::MapViewOfFile(impl->mapping, FILE_MAP_ALL_ACCESS, 0, 0, 0));
    if (impl->view == nullptr)
        throw systemError("MapViewOfFile");
    ::SetLastError(ERROR_SUCCESS);
    // Auto-reset and initially unsignalled: one signal releases one waiter, then the event clears
    // itself.
    impl->event = ::CreateEventW(nullptr, FALSE, FALSE, L"Local\\IRSDKDataValidEvent");
    // Opening an existing event also returns a valid handle, so only the last error, cleared
    // beforehand, tells the two cases apart.
    if (impl->event == nullptr || ::GetLastError() == ERROR_ALREADY_EXISTS)
        throw systemError("CreateEventW (fresh)");
}

LiveSimulator::LiveSimulator(const std::vector<std::uint8_t>& bytes) : LiveSimulator(bytes.size())
{
    if (!bytes.empty())
        std::memcpy(memory(), bytes.data(), bytes.size());
}

LiveSimulator::~LiveSimulator()
{
    // Windows drops a name once its last handle is closed, which lets the next test create it
    // afresh.
    if (impl->event != nullptr)
        ::CloseHandle(impl->event);
    if (impl->view != nullptr)
        ::UnmapViewOfFile(impl->view);
    if (impl->mapping != nullptr)
        ::CloseHandle(impl->mapping);
}

std::uint8_t* LiveSimulator::memory()
{
    return impl->view;
}
std::size_t LiveSimulator::size() const
{
    return impl->size;
}
std::string LiveSimulator::runtimeDir() const
{
    return {};
}
void LiveSimulator::signalDataReady()
{
    ::SetEvent(impl->event);
}

} // namespace simtest
