#pragma once

#include <cstddef>

namespace platform {

// recv() with these flags, retried when a signal cut it short, mapped to
// what receiveNow returns. Behind both the non-blocking receive and the
// waiter's blocking one.
std::ptrdiff_t receiveWithFlags(int socket, char* data, std::size_t size, int flags);

} // namespace platform
