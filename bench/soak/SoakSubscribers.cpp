/*
 * Keeps three subscriptions open: two are read by a background thread that counts their pushes,
 * and the third is never read after its subscription is answered. start() connects and subscribes
 * on the calling thread and launches the reader only when all three are confirmed, so a socket
 * never has two readers. From then on the reader thread fills the buffers and counts, while
 * lastPushNs() and problem() report on its progress. stop() ends the thread before it closes the
 * sockets.
 */
#include "bench/soak/SoakSubscribers.h"

#include "bench/SocketUtil.h"
#include "bench/WireFrame.h"
#include "protocol/CommandCode.h"

#include <algorithm>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// In milliseconds; it applies separately to each connect, each send and each wait for an answer.
constexpr int Timeout = 5000;

// Sends the subscription and reads up to its answer, which must name the
// variables; what follows it stays in buffer.
bool subscribe(int fd, int clientId, const std::string& payload, std::string& buffer,
               std::string* error)
{
    const std::string frame = wire::buildFrame(code(CommandCode::Subscribe), clientId, payload);
    if (!sockutil::sendAll(fd, frame.data(), frame.size(), Timeout)) {
        *error = "cannot send the subscription " + payload;
        return false;
    }
    // One deadline covers the whole answer, so a peer that sends it in small pieces does not gain
    // time with each read.
    const std::int64_t deadline = sockutil::nowNs() + std::int64_t(Timeout) * 1'000'000;
    char chunk[4096];
    for (;;) {
        wire::Frame f;
        const wire::ScanResult scan = wire::scanFrame(buffer, f);
        if (scan == wire::ScanResult::Malformed) {
            *error = "garbled answer to the subscription " + payload;
            return false;
        }
        if (scan == wire::ScanResult::Complete) {
            // Pushes carry the same command and client id, so the payload decides: the answer
            // starts with the list of subscribed names, whereas take() expects a "tick" in a push.
            const bool answer = f.command == code(CommandCode::Subscribe) &&
                                f.clientId == clientId &&
                                f.payload.rfind("{\"subscribed\":[", 0) == 0 &&
                                f.payload.find("\"Speed\"") != std::string_view::npos;
            if (!answer) {
                *error = "unexpected answer to the subscription " + payload + ": " +
                         std::string(f.payload.substr(0, 120));
                return false;
            }
            // Bytes behind the answer may already belong to the first pushes; for the two readers
            // they stay in the buffer where take() goes on.
            buffer.erase(0, f.size);
            return true;
        }
        if (!sockutil::waitReadable(fd, sockutil::msUntil(deadline))) {
            *error = "no answer to the subscription " + payload;
            return false;
        }
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n <= 0) {
            *error = "connection closed before the answer to the subscription " + payload;
            return false;
        }
        buffer.append(chunk, static_cast<std::size_t>(n));
    }
}

int openConnection(const sockaddr_in& address, std::string* error)
{
    return sockutil::connectWithTimeout(address, Timeout, error);
}

} // namespace

SoakSubscribers::~SoakSubscribers()
{
    stop();
}

bool SoakSubscribers::start(const sockaddr_in& address, std::string* error)
{
    const std::string all = "0;Speed,RPM,Gear";
    const std::string slow = std::to_string(LimitedHz) + ";Speed,RPM";
    everySample.clientId = 901;
    limited.clientId = 902;
    // All three connects are tried before the check. After a failure the ones that succeeded stay
    // open until stop(), which the destructor also calls.
    everySample.fd = openConnection(address, error);
    limited.fd = openConnection(address, error);
    neverReads = openConnection(address, error);
    if (everySample.fd < 0 || limited.fd < 0 || neverReads < 0)
        return false;
    // A small window so that the unread pushes soon back up into Vantor.
    const int small = 4096;
    ::setsockopt(neverReads, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    std::string unread;
    if (!subscribe(everySample.fd, everySample.clientId, all, everySample.buffer, error) ||
        !subscribe(limited.fd, limited.clientId, slow, limited.buffer, error) ||
        !subscribe(neverReads, 903, all, unread, error))
        return false;
    // Cleared before the thread starts, or a restart after stop() would end the loop at once.
    // start() must not be called while the reader is running: assigning to a joinable std::thread
    // terminates the program.
    stopping = false;
    thread = std::thread([this] { readLoop(); });
    return true;
}

void SoakSubscribers::stop()
{
    // The join comes before the closes so that the reader cannot poll a descriptor number that has
    // been closed and reused. Setting each one to -1 afterwards makes a second stop() harmless.
    stopping = true;
    if (thread.joinable())
        thread.join();
    for (int* fd : {&everySample.fd, &limited.fd, &neverReads}) {
        if (*fd >= 0)
            ::close(*fd);
        *fd = -1;
    }
}

std::int64_t SoakSubscribers::lastPushNs() const
{
    // The newer of the two times, so a silence shows here only when both subscribers have stopped
    // getting pushes.
    return std::max(everySample.lastPushNs.load(), limited.lastPushNs.load());
}

std::string SoakSubscribers::problem() const
{
    if (everySample.broken)
        return "the subscriber at every sample lost its connection or got a garbled frame";
    if (limited.broken)
        return "the rate-limited subscriber lost its connection or got a garbled frame";
    return {};
}

void SoakSubscribers::readLoop()
{
    while (!stopping) {
        pollfd polls[2] = {{everySample.fd, POLLIN, 0}, {limited.fd, POLLIN, 0}};
        // poll() skips a negative descriptor. Without this, a closed connection would be ready at
        // every call and the loop would spin.
        if (everySample.broken)
            polls[0].fd = -1;
        if (limited.broken)
            polls[1].fd = -1;
        // The 100 ms limit bounds how long stop() waits for an idle reader; a timeout or an
        // interrupted call just leads to another look at stopping.
        if (::poll(polls, 2, 100) <= 0)
            continue;
        Reader* readers[2] = {&everySample, &limited};
        for (int i = 0; i < 2; ++i) {
            // A hangup or error goes through take() as well: data still queued is read first, and
            // the end of the stream then marks the reader broken for good.
            if (polls[i].revents & (POLLIN | POLLHUP | POLLERR))
                readers[i]->broken = readers[i]->broken || !take(*readers[i]);
        }
    }
}

// Reads what is there and counts the whole pushed frames in it.
bool SoakSubscribers::take(Reader& reader)
{
    char chunk[65536];
    // One read for each wake-up, which does not block after poll(); whatever does not fit the
    // chunk makes the next poll() return at once.
    const ssize_t n = ::read(reader.fd, chunk, sizeof chunk);
    if (n <= 0)
        return false;
    reader.buffer.append(chunk, static_cast<std::size_t>(n));
    const std::int64_t now = sockutil::nowNs();
    for (;;) {
        wire::Frame f;
        const wire::ScanResult scan = wire::scanFrame(reader.buffer, f);
        if (scan == wire::ScanResult::Malformed)
            return false;
        // The partial frame waits in the buffer for the next read: two and a half pushes count as
        // 2 now, and the third once its rest arrives.
        if (scan == wire::ScanResult::Incomplete)
            return true;
        // Any other frame on this connection, even a well-formed one, makes the reader broken.
        if (f.command != code(CommandCode::Subscribe) || f.clientId != reader.clientId ||
            f.payload.find("\"tick\":") == std::string_view::npos ||
            f.payload.find("\"Speed\":") == std::string_view::npos)
            return false;
        reader.buffer.erase(0, f.size);
        ++reader.pushes;
        reader.lastPushNs = now;
    }
}
