/*
 * Serves the baseline on a loopback socket: an acceptor thread hands each connection to a thread
 * of its own, which cuts the byte stream into frames and sends back a patched copy of the prepared
 * reply. The mutex covers the connection list and the closing of its sockets, not the answering. A
 * connection thread marks itself finished as its last act, and is joined by the acceptor at a
 * later accept or by stop().
 */
#include "bench/BaselineServer.h"

#include "bench/WireFrame.h"
#include "protocol/CommandCode.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// A malformed command arrives here as -1 from digits3(), falls below the range and so gets no
// reply.
bool isAnswered(int command)
{
    return command >= code(CommandCode::GetServerName) && command <= code(CommandCode::KeyPress) &&
           command != 204;
}

// Reads the six length digits after the "@": "@000012;" gives 12, a non-digit or a missing ";"
// gives -1. The caller must have the whole header in the buffer.
int headerLength(const char* p)
{
    int value = 0;
    for (int i = 1; i <= 6; ++i) {
        if (p[i] < '0' || p[i] > '9')
            return -1;
        value = value * 10 + (p[i] - '0');
    }
    return p[7] == ';' ? value : -1;
}

int digits3(const char* p)
{
    int value = 0;
    for (int i = 0; i < 3; ++i) {
        if (p[i] < '0' || p[i] > '9')
            return -1;
        value = value * 10 + (p[i] - '0');
    }
    return value;
}

} // namespace

BaselineServer::BaselineServer(std::size_t replySize)
{
    // Raising small sizes to the minimum keeps the unsigned subtraction below from wrapping round.
    const std::size_t size = replySize < wire::MinFrameSize ? wire::MinFrameSize : replySize;
    reply = wire::buildFrame(code(CommandCode::GetTelemetry), 1,
                             std::string(size - wire::MinFrameSize, 'x'));
}

BaselineServer::~BaselineServer()
{
    stop();
}

bool BaselineServer::start(std::uint16_t port, std::string* error)
{
    stop();
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    socklen_t len = sizeof address;
    // getsockname() overwrites address, so that a request for port 0 ends with the port the system
    // chose.
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(fd, 128) != 0 || getsockname(fd, reinterpret_cast<sockaddr*>(&address), &len) != 0) {
        if (error)
            *error = std::string("baseline server cannot listen: ") + std::strerror(errno);
        close(fd);
        return false;
    }
    // Both listenFd and stopping must be set before the thread starts, since acceptLoop() reads
    // them; an earlier stop() left stopping true.
    listenFd = fd;
    boundPort = ntohs(address.sin_port);
    stopping = false;
    acceptor = std::thread([this] { acceptLoop(); });
    return true;
}

void BaselineServer::stop()
{
    if (listenFd < 0)
        return;
    stopping = true;
    // shutdown() wakes a thread blocked in accept() or recv() on Linux.
    shutdown(listenFd, SHUT_RDWR);
    // Once the acceptor is joined, no connection can be added to the list behind the loops below.
    acceptor.join();
    close(listenFd);
    listenFd = -1;
    {
        std::lock_guard<std::mutex> lock(mutex);
        for (Connection& c : connections)
            if (c.fd >= 0)
                shutdown(c.fd, SHUT_RDWR);
    }
    // Joined without the mutex, because serve() needs it to finish; holding it here would
    // deadlock.
    for (Connection& c : connections)
        c.thread.join();
    connections.clear();
}

void BaselineServer::reapFinished()
{
    std::lock_guard<std::mutex> lock(mutex);
    for (auto it = connections.begin(); it != connections.end();) {
        if (it->finished) {
            // finished is set under the mutex held here, so this thread has nothing left to wait
            // for and the join is short.
            it->thread.join();
            it = connections.erase(it);
        } else {
            ++it;
        }
    }
}

void BaselineServer::acceptLoop()
{
    for (;;) {
        const int fd = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        // Tested before fd, as a client may still have been accepted while stop() was shutting the
        // socket down.
        if (stopping) {
            if (fd >= 0)
                close(fd);
            return;
        }
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED || errno == EMFILE || errno == ENFILE)
                continue;
            return;
        }
        reapFinished();
        // Held until c.thread is assigned, so that a connection ending at once cannot be reaped
        // before. The list keeps c in place while others come and go.
        std::lock_guard<std::mutex> lock(mutex);
        Connection& c = connections.emplace_back();
        c.fd = fd;
        c.thread = std::thread([this, &c] { serve(c); });
    }
}

void BaselineServer::serve(Connection& connection)
{
    const int fd = connection.fd;
    // A copy for each connection, so that patching needs no lock.
    std::string answer = reply;
    std::string in;
    char chunk[16384];
    bool open = true;
    while (open) {
        const ssize_t n = recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0) {
            if (n < 0 && errno == EINTR)
                continue;
            break;
        }
        in.append(chunk, static_cast<std::size_t>(n));
        std::size_t pos = 0;
        while (open) {
            const std::size_t mark = in.find('@', pos);
            if (mark == std::string::npos) {
                pos = in.size();
                break;
            }
            pos = mark;
            if (in.size() - pos < wire::HeaderSize)
                break;
            const int length = headerLength(in.data() + pos);
            // Steps over this "@" only: in "@@000012;" the second one still starts a frame.
            if (length <= 0) {
                pos += 1;
                continue;
            }
            const std::size_t total = wire::HeaderSize + static_cast<std::size_t>(length);
            if (in.size() - pos < total)
                break;
            // The length test keeps the reads of bytes 8 to 17 inside this frame. The counter
            // advances only with a policy set, and only for frames that would be answered.
            const ReplyAction action =
                total >= 19 && isAnswered(digits3(in.data() + pos + 8))
                    ? (replyPolicy ? replyPolicy(answered++) : ReplyAction::Answer)
                    : ReplyAction::Drop;
            if (action == ReplyAction::Close) {
                open = false;
                break;
            }
            if (action != ReplyAction::Drop) {
                std::memcpy(&answer[8], in.data() + pos + 8, 3);   // command
                std::memcpy(&answer[12], in.data() + pos + 12, 6); // client id
                if (action == ReplyAction::WrongClientId)
                    answer[17] = answer[17] == '9' ? '0' : char(answer[17] + 1);
                std::size_t sent = 0;
                while (sent < answer.size()) {
                    const ssize_t w =
                        send(fd, answer.data() + sent, answer.size() - sent, MSG_NOSIGNAL);
                    if (w < 0 && errno == EINTR)
                        continue;
                    if (w <= 0) {
                        open = false;
                        break;
                    }
                    sent += static_cast<std::size_t>(w);
                }
            }
            pos += total;
        }
        // An incomplete frame stays at the front of the buffer for the next recv() to extend.
        in.erase(0, pos);
    }
    // Closing and clearing fd under one lock keeps stop() from shutting down a descriptor number
    // that has since been reused.
    std::lock_guard<std::mutex> lock(mutex);
    close(fd);
    connection.fd = -1;
    connection.finished = true;
}
