/*
 * Measures request throughput and latency in a closed loop, where a connection sends its next
 * request only after the reply to the last one. runLoad() deals the open sockets out to worker
 * threads that share one start and end time; each worker drives its slots with its own epoll loop
 * and keeps its own result, so no locking is needed. Results are merged after the threads are
 * joined. A failed connection is closed and its entry in the ConnectionSet becomes -1, which later
 * runs skip.
 */
#include "bench/LoadRunner.h"

#include "bench/ConnectionSet.h"
#include "bench/SocketUtil.h"
#include "bench/WireFrame.h"
#include "protocol/CommandCode.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr std::int64_t ReplyTimeoutNs = 10'000'000'000;

// One connection as its worker sees it, with at most one request outstanding. Both request frames
// are built beforehand, so the timed loop does not have to frame them.
struct Slot
{
    int* fd = nullptr; // the entry in the ConnectionSet, set to -1 on failure
    int clientId = 0;
    std::string requests[2]; // 207 and 208 frames with this slot's client id
    int nextKind = 0;
    int expectedCommand = 0;
    bool outstanding = false;
    std::int64_t sentAt = 0;
    std::string inbuf;
    std::string outbuf;
};

class Worker
{
public:
    Worker(RequestMix mix, std::int64_t start, std::int64_t end) : mix(mix), start(start), end(end)
    {
    }

    void addSlot(int* fd, int clientId, int firstKind)
    {
        Slot& s = slots.emplace_back();
        s.fd = fd;
        s.clientId = clientId;
        s.requests[0] = wire::buildFrame(code(CommandCode::GetTelemetry), clientId, "");
        s.requests[1] = wire::buildFrame(code(CommandCode::GetSessionInfo), clientId, "");
        s.nextKind = mix == RequestMix::TelemetryAndSession ? firstKind : 0;
    }

    void run();

    LoadResult result;

private:
    void fail(Slot& s, const std::string& why);
    void sendNext(Slot& s, std::int64_t now);
    void flush(Slot& s);
    void receive(Slot& s);
    void watchWritable(Slot& s, bool on);

    RequestMix mix;
    std::int64_t start;
    std::int64_t end;
    int epfd = -1;
    std::vector<Slot> slots;
    // Number of slots awaiting a reply. It must change together with Slot::outstanding, because
    // run() ends once the time is up and this reaches zero.
    int outstanding = 0;
};

// Drops the connection for good: the request is taken off the outstanding count so run() does not
// wait for it. Callers must check *s.fd before using the slot again.
void Worker::fail(Slot& s, const std::string& why)
{
    ++result.errors;
    if (result.firstError.empty())
        result.firstError = why;
    if (s.outstanding)
        --outstanding;
    s.outstanding = false;
    epoll_ctl(epfd, EPOLL_CTL_DEL, *s.fd, nullptr);
    close(*s.fd);
    *s.fd = -1;
}

void Worker::watchWritable(Slot& s, bool on)
{
    epoll_event ev{};
    ev.events = EPOLLIN | (on ? EPOLLOUT : 0u);
    ev.data.ptr = &s;
    epoll_ctl(epfd, EPOLL_CTL_MOD, *s.fd, &ev);
}

// Queues the request the slot is due and sends what the socket accepts. The slot may already have
// failed when this returns.
void Worker::sendNext(Slot& s, std::int64_t now)
{
    const int kind = s.nextKind;
    if (mix == RequestMix::TelemetryAndSession)
        s.nextKind ^= 1;
    s.expectedCommand =
        kind == 0 ? code(CommandCode::GetTelemetry) : code(CommandCode::GetSessionInfo);
    // Set before flush(), which may call fail(), and that undoes the count only for a slot marked
    // outstanding.
    s.outstanding = true;
    ++outstanding;
    s.sentAt = now;
    s.outbuf.append(s.requests[kind]);
    flush(s);
}

void Worker::flush(Slot& s)
{
    while (!s.outbuf.empty()) {
        const ssize_t n = send(*s.fd, s.outbuf.data(), s.outbuf.size(), MSG_NOSIGNAL);
        if (n > 0) {
            s.outbuf.erase(0, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        // The socket's send buffer is full; the rest stays in outbuf until run() sees EPOLLOUT and
        // calls flush() again.
        if (n < 0 && errno == EAGAIN) {
            watchWritable(s, true);
            return;
        }
        fail(s, std::string("send failed: ") + std::strerror(errno));
        return;
    }
}

// Reads what has arrived, then checks each complete frame against the request sent, records its
// latency and sends the next request.
void Worker::receive(Slot& s)
{
    char chunk[65536];
    for (;;) {
        const ssize_t n = recv(*s.fd, chunk, sizeof chunk, 0);
        if (n == 0) {
            fail(s, "connection closed by the server");
            return;
        }
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN)
                break;
            fail(s, std::string("receive failed: ") + std::strerror(errno));
            return;
        }
        s.inbuf.append(chunk, static_cast<std::size_t>(n));
        // A read that does not fill the chunk has most likely emptied the socket. If not,
        // level-triggered epoll reports it again, and a further recv call is saved.
        if (static_cast<std::size_t>(n) < sizeof chunk)
            break;
    }
    // Frames are consumed by moving this offset, and the buffer is trimmed once at the end.
    std::size_t used = 0;
    for (;;) {
        wire::Frame frame;
        const wire::ScanResult scan =
            wire::scanFrame(std::string_view(s.inbuf).substr(used), frame);
        if (scan == wire::ScanResult::Incomplete)
            break;
        if (scan == wire::ScanResult::Malformed) {
            fail(s, "malformed reply");
            return;
        }
        used += frame.size;
        if (!s.outstanding) {
            fail(s, "a reply nobody asked for");
            return;
        }
        if (frame.command != s.expectedCommand || frame.clientId != s.clientId) {
            fail(s, "reply " + std::to_string(frame.command) + "/" +
                        std::to_string(frame.clientId) + " to request " +
                        std::to_string(s.expectedCommand) + "/" + std::to_string(s.clientId));
            return;
        }
        const std::int64_t now = sockutil::nowNs();
        s.outstanding = false;
        --outstanding;
        // Only exchanges that lie wholly within the window count; a reply arriving after end is
        // still taken in but not recorded.
        if (s.sentAt >= start && now <= end) {
            ++result.completed;
            result.latency.add(now - s.sentAt);
        }
        // After end no new request goes out, so the outstanding count can only fall.
        if (now < end)
            sendNext(s, now);
        // sendNext() may have failed and closed the socket.
        if (*s.fd < 0)
            return;
    }
    s.inbuf.erase(0, used);
}

void Worker::run()
{
    epfd = epoll_create1(EPOLL_CLOEXEC);
    // epoll keeps the address of each slot, so slots must not be added once this loop has run.
    for (Slot& s : slots) {
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.ptr = &s;
        epoll_ctl(epfd, EPOLL_CTL_ADD, *s.fd, &ev);
    }
    while (sockutil::nowNs() < start)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    for (Slot& s : slots)
        if (*s.fd >= 0)
            sendNext(s, sockutil::nowNs());

    // epoll_wait rejects a size of zero, hence the minimum of one for a worker without slots.
    std::vector<epoll_event> events(std::max<std::size_t>(slots.size(), 1));
    for (;;) {
        const std::int64_t now = sockutil::nowNs();
        // Past the end the loop goes on only to collect replies still under way, for at most
        // ReplyTimeoutNs.
        if (now >= end && outstanding == 0)
            break;
        if (now >= end + ReplyTimeoutNs) {
            for (Slot& s : slots)
                if (*s.fd >= 0 && s.outstanding)
                    fail(s, "no reply within 10 s");
            break;
        }
        // Wake at least every 100 ms to notice replies that never come.
        const int wait = now < end ? std::min(sockutil::msUntil(end), 100) : 100;
        const int n = epoll_wait(epfd, events.data(), static_cast<int>(events.size()), wait);
        for (int i = 0; i < n; ++i) {
            Slot& s = *static_cast<Slot*>(events[i].data.ptr);
            // The slot's connection is already closed.
            if (*s.fd < 0)
                continue;
            if (events[i].events & EPOLLOUT) {
                // Turned off first, because flush() turns it on again if the socket still cannot
                // take everything.
                watchWritable(s, false);
                flush(s);
            }
            // Errors and hang-ups also go to receive(), where recv gives the reason that fail()
            // records.
            if (*s.fd >= 0 && (events[i].events & (EPOLLIN | EPOLLERR | EPOLLHUP)))
                receive(s);
        }
        if (n == 0) {
            const std::int64_t t = sockutil::nowNs();
            for (Slot& s : slots)
                if (*s.fd >= 0 && s.outstanding && t - s.sentAt > ReplyTimeoutNs)
                    fail(s, "no reply within 10 s");
        }
    }
    close(epfd);
}

} // namespace

// Sums up rounds of the same step: time and completed requests both add up, so their quotient is
// the rate over all rounds.
void LoadResult::add(const LoadResult& round)
{
    connections = round.connections;
    seconds += round.seconds;
    completed += round.completed;
    latency.merge(round.latency);
    errors += round.errors;
    if (firstError.empty())
        firstError = round.firstError;
}

const char* mixName(RequestMix mix)
{
    return mix == RequestMix::Telemetry ? "207" : "207/208";
}

LoadResult runLoad(ConnectionSet& connections, RequestMix mix, double seconds, int clientThreads)
{
    std::vector<int>& fds = connections.sockets();
    // Never more threads than connections and at least one, so a clientThreads of 0 means a single
    // thread here.
    const int threads = std::max(1, std::min<int>(clientThreads, static_cast<int>(fds.size())));
    // A short lead so every thread has its loop ready before the clock starts.
    const std::int64_t start = sockutil::nowNs() + 20'000'000;
    const std::int64_t end = start + static_cast<std::int64_t>(seconds * 1e9);

    std::vector<Worker> workers;
    // The vector is filled before any thread starts, since the threads hold references to its
    // elements.
    workers.reserve(static_cast<std::size_t>(threads));
    for (int t = 0; t < threads; ++t)
        workers.emplace_back(mix, start, end);
    // Sockets are dealt out in turn, and client ids run from 1 to MaxClientId and then repeat.
    // Even entries start with request kind 0 and odd ones with kind 1, so a mixed load has both
    // kinds from the beginning.
    for (std::size_t i = 0; i < fds.size(); ++i)
        if (fds[i] >= 0)
            workers[i % threads].addSlot(&fds[i], static_cast<int>(i % wire::MaxClientId) + 1,
                                         static_cast<int>(i % 2));

    std::vector<std::thread> running;
    for (Worker& w : workers)
        running.emplace_back([&w] { w.run(); });
    for (std::thread& t : running)
        t.join();

    LoadResult total;
    total.connections = static_cast<int>(fds.size());
    // The planned window alone, without the lead before it or the wait for late replies, to match
    // what the workers count.
    total.seconds = (end - start) / 1e9;
    for (Worker& w : workers) {
        total.completed += w.result.completed;
        total.errors += w.result.errors;
        total.latency.merge(w.result.latency);
        if (total.firstError.empty())
            total.firstError = w.result.firstError;
    }
    return total;
}
