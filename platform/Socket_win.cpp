/*
 * Wraps the Winsock calls behind functions that take sockets as std::intptr_t and report results
 * in platform-neutral values. Reads and writes pass no non-blocking flag, so they depend on the
 * socket having been made non-blocking beforehand. Failures are sorted by WSAGetLastError(), which
 * has to be read before another Winsock call replaces it.
 */
#include "platform/Socket.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <climits>

namespace platform {

namespace {
// Winsock takes lengths as int. A size of 3221225472 would turn negative in a plain cast; here it
// becomes 2147483647, and the call just transfers less than was asked, which callers must expect
// anyway.
int clampedLength(std::size_t size)
{
    return size > INT_MAX ? INT_MAX : static_cast<int>(size);
}
} // namespace

std::ptrdiff_t sendNow(std::intptr_t socket, const char* data, std::size_t size)
{
    // The socket is non-blocking (SocketWaiter's event selection makes it
    // so), so send() only takes what fits.
    const int sent = ::send(static_cast<SOCKET>(socket), data, clampedLength(size), 0);
    if (sent != SOCKET_ERROR)
        return sent;
    return ::WSAGetLastError() == WSAEWOULDBLOCK ? 0 : -1;
}

// A return of 0 for a non-empty buffer is the peer's orderly end of a stream; ReceiveNothing means
// that no data has arrived yet. On a blocking socket this call would wait instead.
std::ptrdiff_t receiveNow(std::intptr_t socket, char* data, std::size_t size)
{
    const int got = ::recv(static_cast<SOCKET>(socket), data, clampedLength(size), 0);
    if (got != SOCKET_ERROR)
        return got;
    return ::WSAGetLastError() == WSAEWOULDBLOCK ? ReceiveNothing : ReceiveFailed;
}

std::string peerAddress(std::intptr_t socket)
{
    sockaddr_storage address{};
    int length = sizeof address;
    if (::getpeername(static_cast<SOCKET>(socket), reinterpret_cast<sockaddr*>(&address),
                      &length) != 0)
        return {};
    char text[INET6_ADDRSTRLEN] = {};
    void* bytes = nullptr;
    if (address.ss_family == AF_INET)
        bytes = &reinterpret_cast<sockaddr_in*>(&address)->sin_addr;
    else if (address.ss_family == AF_INET6)
        bytes = &reinterpret_cast<sockaddr_in6*>(&address)->sin6_addr;
    // bytes stays null for a family other than IPv4 or IPv6, and the address is then given as
    // empty.
    if (!bytes || !::inet_ntop(address.ss_family, bytes, text, sizeof text))
        return {};
    return text;
}

// Turns off Nagle's algorithm, so a small write does not wait for earlier data to be acknowledged.
// The result is ignored: the connection works without the option, only with more delay.
void sendWithoutDelay(std::intptr_t socket)
{
    const BOOL on = TRUE;
    ::setsockopt(static_cast<SOCKET>(socket), IPPROTO_TCP, TCP_NODELAY,
                 reinterpret_cast<const char*>(&on), sizeof on);
}

std::int64_t unacknowledgedBytes(std::intptr_t)
{
    // Winsock tells what is in flight (SIO_TCP_INFO) but not what waits in
    // its buffer; the fixed buffer below bounds that instead.
    return -1;
}

void fixSendBuffer(std::intptr_t socket, int size)
{
    ::setsockopt(static_cast<SOCKET>(socket), SOL_SOCKET, SO_SNDBUF,
                 reinterpret_cast<const char*>(&size), sizeof size);
}

bool isSocket(std::intptr_t socket)
{
    int type = 0;
    int length = sizeof type;
    // A value of -1 needs no check of its own: it converts to INVALID_SOCKET, which the call
    // rejects.
    return ::getsockopt(static_cast<SOCKET>(socket), SOL_SOCKET, SO_TYPE,
                        reinterpret_cast<char*>(&type), &length) == 0;
}

void shutdownSocket(std::intptr_t socket)
{
    ::shutdown(static_cast<SOCKET>(socket), SD_BOTH);
}

void closeSocket(std::intptr_t socket)
{
    ::closesocket(static_cast<SOCKET>(socket));
}

std::intptr_t acceptNow(std::intptr_t listener, AcceptFailure* failure)
{
    const SOCKET taken = ::accept(static_cast<SOCKET>(listener), nullptr, nullptr);
    // SOCKET is unsigned, so failure has to be tested against INVALID_SOCKET; a test for a
    // negative value would not see it.
    if (taken != INVALID_SOCKET) {
        *failure = AcceptFailure::None;
        return static_cast<std::intptr_t>(taken);
    }
    switch (::WSAGetLastError()) {
    case WSAEWOULDBLOCK:
    case WSAEINTR: *failure = AcceptFailure::Nothing; break;
    // Too few sockets or buffers, kept apart from an empty queue because an immediate retry is
    // likely to fail again.
    case WSAEMFILE:
    case WSAENOBUFS: *failure = AcceptFailure::Shortage; break;
    default: *failure = AcceptFailure::Other; break;
    }
    return -1;
}

} // namespace platform
