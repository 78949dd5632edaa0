#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

// Sends what the connected socket takes at once, without waiting and
// without a broken-pipe signal: the number of bytes taken (0 when its
// buffer is full), or -1 on an error. Windows: Winsock send(); elsewhere
// send() with MSG_DONTWAIT | MSG_NOSIGNAL. For writing straight to a
// socket whose own write queue is empty.
std::ptrdiff_t sendNow(std::intptr_t socket, const char* data, std::size_t size);

} // namespace platform
