#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

// Calls on one connected TCP socket, by its native descriptor. None of them
// waits; SocketWaiter does the waiting. Windows: Winsock; elsewhere POSIX.

// Sends what the socket takes at once, without a broken-pipe signal: the
// number of bytes taken (0 when its buffer is full), or -1 on an error.
std::ptrdiff_t sendNow(std::intptr_t socket, const char* data, std::size_t size);

// What receiveNow returns besides a byte count.
constexpr std::ptrdiff_t ReceiveClosed = 0;      // the peer closed its side
constexpr std::ptrdiff_t ReceiveFailed = -1;     // reset or another error
constexpr std::ptrdiff_t ReceiveNothing = -2;    // nothing buffered yet

// Takes what is buffered for the socket, up to size bytes.
std::ptrdiff_t receiveNow(std::intptr_t socket, char* data, std::size_t size);

// The peer's numeric address ("192.168.1.20", "::ffff:127.0.0.1", "::1"),
// empty when the socket has none.
std::string peerAddress(std::intptr_t socket);

// Sends small writes at once instead of holding them until the peer
// acknowledges earlier ones (TCP_NODELAY).
void sendWithoutDelay(std::intptr_t socket);

// Bytes the system still holds for the socket that the peer has not
// acknowledged (sent or not yet sent), or -1 where the system does not tell
// (Windows). Linux: SIOCOUTQ.
std::int64_t unacknowledgedBytes(std::intptr_t socket);

// Fixes the system's send buffer at size bytes instead of letting it grow by
// itself (Linux grows it to megabytes for a peer that reads slowly).
void fixSendBuffer(std::intptr_t socket, int size);

// Whether the descriptor is an open socket.
bool isSocket(std::intptr_t socket);

// Ends both directions at once, so that the peer sees the end even before
// the descriptor is closed.
void shutdownSocket(std::intptr_t socket);

void closeSocket(std::intptr_t socket);

// Why acceptNow took no connection.
enum class AcceptFailure {
    None,     // a connection was taken
    Nothing,  // none waiting
    Shortage, // no descriptor, buffer or memory left for it (EMFILE, ENFILE, ENOBUFS, ENOMEM)
    Other,    // the peer went before it was taken, or another error
};

// Takes one waiting connection off a non-blocking listening socket: its
// descriptor (a blocking socket, not inherited by child processes), or -1
// and why.
std::intptr_t acceptNow(std::intptr_t listener, AcceptFailure* failure);

} // namespace platform
