/*
 * Wraps the POSIX socket calls behind functions that take descriptors as std::intptr_t and narrow
 * them to int at the system call. Sending and receiving each run in a loop that hides EINTR and
 * keeps "would block" apart from failure. Non-blocking behaviour is asked for per call with
 * MSG_DONTWAIT, so the socket itself can stay blocking and receiveWithFlags serves both kinds of
 * read. No state is kept between calls.
 */
#include "platform/Socket.h"

#include "platform/Receive_posix.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

#ifdef __linux__
#include <linux/sockios.h>
#endif

namespace platform {

// Returns how many bytes were taken, 0 when the send buffer is full, or -1 on failure. The count
// may be short: if 300 of 1000 bytes are taken, the caller goes on from data + 300. MSG_NOSIGNAL
// makes a closed connection an error return instead of a SIGPIPE, which by default ends the
// process.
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

std::ptrdiff_t receiveWithFlags(int socket, char* data, std::size_t size, int flags)
{
    for (;;) {
        const ssize_t got = ::recv(socket, data, size, flags);
        // Zero is passed on as it is: for a non-empty buffer on a stream socket it means the peer
        // has finished sending, which differs from ReceiveNothing.
        if (got >= 0)
            return got;
        if (errno == EINTR)
            continue;
        return errno == EAGAIN || errno == EWOULDBLOCK ? ReceiveNothing : ReceiveFailed;
    }
}

std::ptrdiff_t receiveNow(std::intptr_t socket, char* data, std::size_t size)
{
    return receiveWithFlags(static_cast<int>(socket), data, size, MSG_DONTWAIT);
}

std::string peerAddress(std::intptr_t socket)
{
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (::getpeername(static_cast<int>(socket), reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return {};
    char text[INET6_ADDRSTRLEN] = {};
    const void* bytes = nullptr;
    if (address.ss_family == AF_INET)
        bytes = &reinterpret_cast<const sockaddr_in*>(&address)->sin_addr;
    else if (address.ss_family == AF_INET6)
        bytes = &reinterpret_cast<const sockaddr_in6*>(&address)->sin6_addr;
    // A family other than IPv4 or IPv6 leaves bytes null and gives an empty string, as a failed
    // lookup does.
    if (!bytes || !::inet_ntop(address.ss_family, bytes, text, sizeof text))
        return {};
    return text;
}

void sendWithoutDelay(std::intptr_t socket)
{
    const int on = 1;
    ::setsockopt(static_cast<int>(socket), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

std::int64_t unacknowledgedBytes(std::intptr_t socket)
{
#ifdef SIOCOUTQ
    int bytes = 0;
    if (::ioctl(static_cast<int>(socket), SIOCOUTQ, &bytes) == 0)
        return bytes;
#else
    (void)socket;
#endif
    // Unknown is reported as -1, since 0 would say that the peer has acknowledged everything.
    return -1;
}

void fixSendBuffer(std::intptr_t socket, int size)
{
    ::setsockopt(static_cast<int>(socket), SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
}

bool isSocket(std::intptr_t socket)
{
    int type = 0;
    socklen_t length = sizeof type;
    // SO_TYPE can be read from sockets only, so a descriptor of a file or pipe fails here.
    return socket >= 0 &&
           ::getsockopt(static_cast<int>(socket), SOL_SOCKET, SO_TYPE, &type, &length) == 0;
}

void shutdownSocket(std::intptr_t socket)
{
    ::shutdown(static_cast<int>(socket), SHUT_RDWR);
}

void closeSocket(std::intptr_t socket)
{
    ::close(static_cast<int>(socket));
}

std::intptr_t acceptNow(std::intptr_t listener, AcceptFailure* failure)
{
    // SOCK_CLOEXEC is set as the descriptor is made, leaving no moment in which another thread's
    // fork and exec could inherit it.
    const int taken = ::accept4(static_cast<int>(listener), nullptr, nullptr, SOCK_CLOEXEC);
    if (taken >= 0) {
        *failure = AcceptFailure::None;
        return taken;
    }
    switch (errno) {
    case EAGAIN:
#if EAGAIN != EWOULDBLOCK
    case EWOULDBLOCK:
#endif
    case EINTR: *failure = AcceptFailure::Nothing; break;
    // Out of descriptors or memory: trying again at once is likely to fail the same way, so this
    // is told apart from having nothing to accept.
    case EMFILE:
    case ENFILE:
    case ENOBUFS:
    case ENOMEM: *failure = AcceptFailure::Shortage; break;
    default: *failure = AcceptFailure::Other; break;
    }
    return -1;
}

} // namespace platform
