// The registered broadcast message on Windows, posted to all top-level
// windows without waiting for any of them.
#include "platform/Desktop.h"
#include "platform/Utf16_win.h"

#include <windows.h>

#include <map>
#include <mutex>

namespace platform {
namespace {

// The message number of a name, registered with the system once per name.
UINT registeredMessage(const char* messageName)
{
    static std::mutex mutex;
    static std::map<std::string, UINT> messages;
    const std::lock_guard<std::mutex> lock(mutex);
    const auto found = messages.find(messageName);
    if (found != messages.end())
        return found->second;
    const std::optional<std::wstring> name = utf8ToUtf16(messageName);
    const UINT message = name ? RegisterWindowMessageW(name->c_str()) : 0;
    if (message != 0)
        messages.emplace(messageName, message);
    return message;
}

} // namespace

bool broadcastRegisteredMessage(const char* messageName, std::uint32_t wParam, std::int32_t lParam)
{
    if (!messageName || !*messageName)
        return false;
    const UINT message = registeredMessage(messageName);
    if (message == 0)
        return false;
    return SendNotifyMessageW(HWND_BROADCAST, message, static_cast<WPARAM>(wParam),
                              static_cast<LPARAM>(lParam)) != FALSE;
}

} // namespace platform
