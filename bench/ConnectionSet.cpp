/*
 * Opens connections in batches and hands over a socket only after the server has answered a
 * request on it. Within a batch an epoll loop takes each socket from connecting, through sending
 * the warm-up request, to one complete reply. The descriptors move into the shared list when the
 * whole batch has succeeded; until then openBatch() owns them and closes them on failure, while
 * open() closes the earlier batches.
 */
#include "bench/ConnectionSet.h"

#include "bench/SocketUtil.h"
#include "bench/WireFrame.h"
#include "protocol/CommandCode.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int TelemetryCommand = code(CommandCode::GetTelemetry);

// Progress of one connection within its batch; epoll events carry a pointer to it.
struct Pending
{
    int fd = -1;
    bool connected = false;
    bool answered = false;
    std::string inbuf;
};

} // namespace

bool ConnectionSet::open(const sockaddr_in& address, int count, int timeoutMs, std::string* error)
{
    closeAll();
    fds.reserve(static_cast<std::size_t>(count));
    // A count of 120 gives batches of 50, 50 and 20, and each batch gets the full timeoutMs.
    for (int done = 0; done < count; done += BatchSize) {
        if (!openBatch(address, std::min(BatchSize, count - done), timeoutMs, error)) {
            // Only finished batches are in fds, so the number is the first connection of the
            // failing batch: 51 for any failure in the second.
            if (error)
                *error = "connection " + std::to_string(fds.size() + 1) + " of " +
                         std::to_string(count) + ": " + *error;
            closeAll();
            return false;
        }
    }
    return true;
}

bool ConnectionSet::openBatch(const sockaddr_in& address, int count, int timeoutMs,
                              std::string* error)
{
    // Sized once and never grown, because epoll holds pointers to the elements.
    std::vector<Pending> batch(static_cast<std::size_t>(count));
    const int epfd = epoll_create1(EPOLL_CLOEXEC);
    auto fail = [&](const std::string& why) {
        if (error)
            *error = why;
        for (Pending& p : batch)
            if (p.fd >= 0)
                close(p.fd);
        close(epfd);
        return false;
    };
    for (Pending& p : batch) {
        p.fd = sockutil::startConnect(address);
        if (p.fd < 0)
            return fail(std::string("cannot connect: ") + std::strerror(errno));
        epoll_event ev{};
        // A non-blocking connect reports its end, good or bad, by the socket becoming writable;
        // pendingError() then tells which.
        ev.events = EPOLLOUT;
        ev.data.ptr = &p;
        epoll_ctl(epfd, EPOLL_CTL_ADD, p.fd, &ev);
    }

    const std::string warmUp = wire::buildFrame(TelemetryCommand, 1, "");
    const std::int64_t deadline = sockutil::nowNs() + std::int64_t(timeoutMs) * 1000000;
    int remaining = count;
    epoll_event events[64];
    while (remaining > 0) {
        const int left = sockutil::msUntil(deadline);
        if (left == 0)
            return fail("the server did not answer within " + std::to_string(timeoutMs) + " ms");
        const int n = epoll_wait(epfd, events, 64, left);
        for (int i = 0; i < n; ++i) {
            Pending& p = *static_cast<Pending*>(events[i].data.ptr);
            if (!p.connected) {
                const int err = sockutil::pendingError(p.fd);
                if (err != 0)
                    return fail(std::string("cannot connect: ") + std::strerror(err));
                if (!sockutil::sendAll(p.fd, warmUp.data(), warmUp.size(), 1000))
                    return fail("cannot send the first request");
                p.connected = true;
                epoll_event ev{};
                // Waiting for input only from here on; an idle socket is nearly always writable
                // and would keep waking the loop.
                ev.events = EPOLLIN;
                ev.data.ptr = &p;
                epoll_ctl(epfd, EPOLL_CTL_MOD, p.fd, &ev);
                continue;
            }
            char chunk[16384];
            const ssize_t got = recv(p.fd, chunk, sizeof chunk, 0);
            if (got == 0)
                return fail("closed by the server before its first reply");
            if (got < 0) {
                // Nothing to read yet; epoll reports the socket again when data arrives.
                if (errno == EAGAIN || errno == EINTR)
                    continue;
                return fail(std::string("receive failed: ") + std::strerror(errno));
            }
            p.inbuf.append(chunk, static_cast<std::size_t>(got));
            wire::Frame frame;
            const wire::ScanResult scan = wire::scanFrame(p.inbuf, frame);
            if (scan == wire::ScanResult::Malformed)
                return fail("malformed first reply");
            if (scan == wire::ScanResult::Complete) {
                // inbuf is dropped with the batch, so surplus bytes would be lost and the next
                // user of the socket would start in the middle of a frame.
                if (frame.size != p.inbuf.size())
                    return fail("more bytes than one reply");
                p.answered = true;
                epoll_ctl(epfd, EPOLL_CTL_DEL, p.fd, nullptr);
                --remaining;
            }
        }
    }
    // Closing the epoll descriptor leaves the sockets open; they now pass to fds.
    close(epfd);
    for (const Pending& p : batch)
        fds.push_back(p.fd);
    return true;
}

void ConnectionSet::closeAll()
{
    for (int fd : fds)
        if (fd >= 0)
            close(fd);
    fds.clear();
}
