/*
 * Makes one non-blocking send and repeats it only when a signal interrupted it; a full buffer
 * becomes 0, which keeps it apart from real errors.
 */
#include "platform/SocketSend.h"

#include <cerrno>
#include <sys/socket.h>
#include <sys/types.h>

namespace platform {

std::ptrdiff_t sendNow(std::intptr_t socket, const char* data, std::size_t size)
{
    for (;;) {
        const ssize_t sent =
            ::send(static_cast<int>(socket), data, size, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (sent >= 0)
            return sent;
        if (errno == EINTR)
            continue;
        return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -1;
    }
}

} // namespace platform
