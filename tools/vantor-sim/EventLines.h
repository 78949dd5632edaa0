#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace vsim {

// Receives the program's output lines, one at a time, without line end.
using LineSink = std::function<void(const std::string&)>;

// "broadcast kind=K arg1=A arg2=B" from the two message parameters: the kind
// in the low and the first argument in the high 16 bits of the first.
std::string broadcastLine(std::uint32_t firstParam, std::int32_t secondParam);

// "key down vk=V" or "key up vk=V", with the Windows virtual-key code.
std::string keyLine(bool down, int virtualKey);

// Writes a line and a line end to standard output and flushes it, so that
// a program reading through a pipe sees every line as it happens.
void printLine(const std::string& line);

} // namespace vsim
