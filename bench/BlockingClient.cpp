/*
 * Carries one request at a time over a socket: the request is framed and sent whole, then received
 * bytes gather in a buffer until the frame scanner finds a complete reply. Bytes past that reply
 * stay buffered for the next request, so the buffer belongs to one connection and is emptied with
 * it. A failed request leaves its reason in error and the socket open.
 */
#include "bench/BlockingClient.h"

#include "bench/SocketUtil.h"
#include "bench/WireFrame.h"

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

BlockingClient::~BlockingClient()
{
    close();
}

bool BlockingClient::connect(const sockaddr_in& address, int timeoutMs)
{
    close();
    fd = sockutil::connectWithTimeout(address, timeoutMs, &error);
    return fd >= 0;
}

void BlockingClient::close()
{
    if (fd >= 0)
        ::close(fd);
    // The -1 makes a second close harmless, which connect() and the destructor rely on.
    fd = -1;
    // Leftover bytes would otherwise be scanned as the start of the next connection's first reply.
    buffer.clear();
}

bool BlockingClient::request(int command, int clientId, const std::string& payload, int timeoutMs,
                             Reply& reply)
{
    if (fd < 0) {
        error = "not connected";
        return false;
    }
    // Taken before sending, so time spent on the send shortens the wait for the reply.
    const std::int64_t deadline = sockutil::nowNs() + std::int64_t(timeoutMs) * 1000000;
    const std::string frame = wire::buildFrame(command, clientId, payload);
    if (!sockutil::sendAll(fd, frame.data(), frame.size(), timeoutMs)) {
        error = "could not send the request";
        return false;
    }
    for (;;) {
        wire::Frame found;
        switch (wire::scanFrame(buffer, found)) {
        case wire::ScanResult::Complete:
            reply.command = found.command;
            reply.clientId = found.clientId;
            reply.payload.assign(found.payload);
            reply.frameSize = found.size;
            buffer.erase(0, found.size);
            return true;
        case wire::ScanResult::Malformed:
            error = "malformed reply";
            return false;
        case wire::ScanResult::Incomplete:
            break;
        }
        const int left = sockutil::msUntil(deadline);
        if (left == 0 || !sockutil::waitReadable(fd, left)) {
            error = "no reply within " + std::to_string(timeoutMs) + " ms";
            return false;
        }
        char chunk[16384];
        const ssize_t n = recv(fd, chunk, sizeof chunk, 0);
        if (n == 0) {
            error = "connection closed by the server";
            return false;
        }
        if (n < 0) {
            // Going round again recomputes the time left, so repeated interruptions cannot extend
            // the deadline.
            if (errno == EINTR || errno == EAGAIN)
                continue;
            error = std::string("receive failed: ") + std::strerror(errno);
            return false;
        }
        buffer.append(chunk, static_cast<std::size_t>(n));
    }
}
