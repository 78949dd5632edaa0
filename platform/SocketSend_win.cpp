#include "platform/SocketSend.h"

#include <winsock2.h>

#include <climits>

namespace platform {

std::ptrdiff_t sendNow(std::intptr_t socket, const char* data, std::size_t size)
{
    // The socket is non-blocking already (Qt made it so), so send() only
    // takes what fits.
    const int length = size > INT_MAX ? INT_MAX : static_cast<int>(size);
    const int sent = ::send(static_cast<SOCKET>(socket), data, length, 0);
    if (sent != SOCKET_ERROR)
        return sent;
    return ::WSAGetLastError() == WSAEWOULDBLOCK ? 0 : -1;
}

} // namespace platform
