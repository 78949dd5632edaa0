/*
 * Wraps the IPv4 socket calls that the load tools need, with steady-clock deadlines in nanoseconds
 * turned into the milliseconds poll() takes. A connection is either started without blocking and
 * left to the caller to poll, or driven to its end by connectWithTimeout(), which is built from
 * the same pieces. Descriptors that are returned belong to the caller, and those of failed
 * attempts are closed here.
 */
#include "bench/SocketUtil.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace sockutil {

std::int64_t nowNs()
{
    using namespace std::chrono;
    return duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count();
}

int msUntil(std::int64_t deadlineNs)
{
    const std::int64_t left = deadlineNs - nowNs();
    if (left <= 0)
        return 0;
    // Rounds up, so 0 means that the deadline has passed: 1.5 ms left gives 2, and 1 ns gives 1.
    // Rounding down would make sendAll() give up early.
    return static_cast<int>((left + 999999) / 1000000);
}

bool resolve(const std::string& host, std::uint16_t port, sockaddr_in& out, std::string* error)
{
    std::memset(&out, 0, sizeof out);
    out.sin_family = AF_INET;
    out.sin_port = htons(port);
    if (inet_pton(AF_INET, host.c_str(), &out.sin_addr) == 1)
        return true;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int rc = getaddrinfo(host.c_str(), nullptr, &hints, &found);
    if (rc != 0 || !found) {
        if (error)
            *error = "cannot resolve " + host + ": " + gai_strerror(rc);
        return false;
    }
    // The AF_INET hint makes this cast valid. The first address found is taken; the port was
    // already set above.
    out.sin_addr = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr;
    freeaddrinfo(found);
    return true;
}

bool setNonBlocking(int fd, bool on)
{
    const int flags = fcntl(fd, F_GETFL, 0);
    if (flags < 0)
        return false;
    return fcntl(fd, F_SETFL, on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK)) == 0;
}

void setNoDelay(int fd)
{
    const int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

int startConnect(const sockaddr_in& address)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    setNoDelay(fd);
    // EINPROGRESS is the normal result of a non-blocking connect, not a failure.
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 ||
        errno == EINPROGRESS)
        return fd;
    // close() may change errno, which the caller reads for the reason.
    const int saved = errno;
    close(fd);
    errno = saved;
    return -1;
}

int pendingError(int fd)
{
    int err = 0;
    socklen_t len = sizeof err;
    // Reading SO_ERROR also clears it, so a second call would return 0.
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0)
        return errno;
    return err;
}

int connectWithTimeout(const sockaddr_in& address, int timeoutMs, std::string* error)
{
    const int fd = startConnect(address);
    if (fd < 0) {
        if (error)
            *error = std::strerror(errno);
        return -1;
    }
    pollfd p{fd, POLLOUT, 0};
    const int ready = poll(&p, 1, timeoutMs);
    // A socket turns writable when the connect fails as well as when it succeeds; only the pending
    // error tells the two apart.
    const int err = ready > 0 ? pendingError(fd) : ETIMEDOUT;
    if (err != 0) {
        if (error)
            *error = std::strerror(err);
        close(fd);
        return -1;
    }
    setNonBlocking(fd, false);
    return fd;
}

void closeWithReset(int fd)
{
    // Lingering for zero seconds makes close() drop unsent data and send a reset.
    linger hard{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    close(fd);
}

std::uint16_t findFreePort()
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return 0;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof address;
    std::uint16_t port = 0;
    // Port 0 lets the kernel choose, and getsockname() reads the choice back. Nothing holds the
    // port after the close below, so two calls in a row can return the same one.
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &len) == 0)
        port = ntohs(address.sin_port);
    close(fd);
    return port;
}

long raiseOpenFileLimit()
{
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return -1;
    if (limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
        // Read again because limit was changed above: if the raise failed, this restores the value
        // really in force.
        getrlimit(RLIMIT_NOFILE, &limit);
    }
    return static_cast<long>(limit.rlim_cur);
}

bool waitReadable(int fd, int timeoutMs)
{
    pollfd p{fd, POLLIN, 0};
    int rc;
    do {
        rc = poll(&p, 1, timeoutMs);
    } while (rc < 0 && errno == EINTR);
    return rc > 0;
}

bool sendAll(int fd, const char* data, std::size_t size, int timeoutMs)
{
    const std::int64_t deadline = nowNs() + std::int64_t(timeoutMs) * 1000000;
    while (size > 0) {
        // MSG_DONTWAIT keeps even a blocking socket from waiting here, so the deadline governs the
        // wait in poll(). MSG_NOSIGNAL turns a closed peer into an error instead of SIGPIPE. After
        // a false return, part of the data may already be sent.
        const ssize_t n = send(fd, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            data += n;
            size -= static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd p{fd, POLLOUT, 0};
            const int left = msUntil(deadline);
            if (left == 0 || poll(&p, 1, left) <= 0)
                return false;
            continue;
        }
        return false;
    }
    return true;
}

} // namespace sockutil
