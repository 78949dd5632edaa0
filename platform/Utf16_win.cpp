/*
 * Converts UTF-8 to UTF-16 strictly, measuring first and then filling a string of exactly that
 * size.
 */
#include "platform/Utf16_win.h"

#include <windows.h>

#include <climits>

namespace platform {

std::optional<std::wstring> utf8ToUtf16(const std::string& utf8)
{
    // MultiByteToWideChar fails on a length of zero, so without this an empty text would count as
    // invalid.
    if (utf8.empty())
        return std::wstring();
    if (utf8.size() > static_cast<std::size_t>(INT_MAX))
        return std::nullopt;
    const int inLength = static_cast<int>(utf8.size());
    // Counts UTF-16 units, not characters: a four-byte UTF-8 sequence needs two.
    const int outLength =
        MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), inLength, nullptr, 0);
    if (outLength <= 0)
        return std::nullopt;
    std::wstring utf16(static_cast<std::size_t>(outLength), L'\0');
    if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), inLength, utf16.data(),
                            outLength) != outLength)
        return std::nullopt;
    return utf16;
}

} // namespace platform
