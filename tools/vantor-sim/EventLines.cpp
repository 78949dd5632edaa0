/*
 * Formats window events as text lines and writes lines to standard output.
 */
#include "tools/vantor-sim/EventLines.h"

#include <cstdio>

namespace vsim {

std::string broadcastLine(std::uint32_t firstParam, std::int32_t secondParam)
{
    // 0x00030002 gives kind=2 arg1=3. The unsigned shift keeps arg1 within 0 to 65535, while arg2
    // may be negative.
    return "broadcast kind=" + std::to_string(firstParam & 0xffffu) +
           " arg1=" + std::to_string(firstParam >> 16) + " arg2=" + std::to_string(secondParam);
}

std::string keyLine(bool down, int virtualKey)
{
    return std::string(down ? "key down" : "key up") + " vk=" + std::to_string(virtualKey);
}

void printLine(const std::string& line)
{
    std::fputs(line.c_str(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

} // namespace vsim
