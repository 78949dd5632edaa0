/*
 * Measures how long a published sample takes to reach many subscribers, over the server's TCP
 * protocol and optionally over WebSocket. The bench writes the samples itself, each with its
 * publication time inside, and for each step opens the subscribers one by one, then shares them
 * out among a few reader threads. Each reader cuts the byte streams into messages and keeps its
 * own statistics, which are merged after the threads have joined, so no locks are needed.
 */
#include "bench/PushLatency.h"

#include "bench/BenchMemoryFile.h"
#include "bench/LatencyStats.h"
#include "bench/ProcessProbe.h"
#include "bench/SocketUtil.h"
#include "bench/WireFrame.h"
#include "protocol/CommandCode.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <optional>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {
using benchmemory::kTickRate;
using benchmemory::kVars;
using benchmemory::MemoryWriter;
using benchmemory::varName;

// One connection. Between reads, received keeps the start of a message that has not fully arrived;
// lastTick is -1 until the first sample.
struct Subscriber
{
    int fd = -1;
    std::string received;
    long lastTick = -1;
    long skipped = 0;
};

// A number after "key": in a pushed body.
bool numberAfter(const std::string& body, const char* key, double& out)
{
    // The key has to include its quotes and colon, as the number is parsed right behind it. The
    // result only tells whether the key was found.
    const std::size_t at = body.find(key);
    if (at == std::string::npos)
        return false;
    out = std::strtod(body.c_str() + at + std::strlen(key), nullptr);
    return true;
}

std::string subscription()
{
    std::string names = "0;";
    for (int i = 0; i < kVars; ++i)
        names += (i ? "," : "") + varName(i);
    return names;
}

// The WebSocket handshake and a masked text frame with the subscription.
bool subscribeWeb(int fd, std::string* error)
{
    const std::string handshake =
        "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
        "Sec-WebSocket-Version: 13\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n";
    if (!sockutil::sendAll(fd, handshake.data(), handshake.size(), 3000))
        return false;
    std::string head;
    char c = 0;
    // Read byte by byte so that nothing behind the blank line is taken: frames the server sends
    // right after the handshake stay in the socket for readInto(). The limit stops a head that
    // never ends.
    while (head.size() < 4096 && head.find("\r\n\r\n") == std::string::npos) {
        if (::read(fd, &c, 1) != 1)
            return false;
        head += c;
    }
    if (head.compare(0, 12, "HTTP/1.1 101") != 0) {
        *error = head.substr(0, head.find('\r'));
        return false;
    }
    std::string names = "[";
    for (int i = 0; i < kVars; ++i)
        names += (i ? ",\"" : "\"") + varName(i) + "\"";
    const std::string text = "{\"subscribe\":{\"vars\":" + names + "],\"hz\":0}}";
    // A final text frame with the mask bit and a 16-bit length, a form meant for texts of 126 to
    // 65535 bytes. A length of 300 becomes the bytes 1 and 44. Clients have to mask, and a mask of
    // zeros leaves the text as it is.
    std::string frame = {
        char(0x81), char(0x80 | 126), char(text.size() >> 8), char(text.size() & 0xff), 0, 0, 0,
        0}; // a zero mask
    frame += text;
    return sockutil::sendAll(fd, frame.data(), frame.size(), 3000);
}

// The next whole message off the front of received: a TCP frame's body, or
// a WebSocket message (server frames are unmasked and, this small, whole).
bool takeMessage(std::string& received, bool web, std::string& body)
{
    if (!web) {
        if (received.size() < 8)
            return false;
        // The body length stands as decimal text from the second byte of an 8-byte header. For 120
        // the message is whole once 128 bytes are in; until then received is left untouched.
        const std::size_t length = std::strtoul(received.c_str() + 1, nullptr, 10);
        if (received.size() < 8 + length)
            return false;
        body = received.substr(8, length);
        received.erase(0, 8 + length);
        return true;
    }
    if (received.size() < 2)
        return false;
    // The low seven bits are the length itself, or 126 when two more bytes hold it. The bytes 1
    // and 44 then mean 256 + 44 = 300, so 304 bytes are needed with the header. The 64-bit form is
    // not read, so messages must stay below 65536 bytes.
    std::size_t length = static_cast<unsigned char>(received[1]) & 0x7f;
    std::size_t head = 2;
    if (length == 126) {
        if (received.size() < 4)
            return false;
        length = (std::size_t(static_cast<unsigned char>(received[2])) << 8) |
                 static_cast<unsigned char>(received[3]);
        head = 4;
    }
    if (received.size() < head + length)
        return false;
    body = received.substr(head, length);
    received.erase(0, head + length);
    return true;
}

// Reads what the socket holds into received; false when the peer is gone.
bool readInto(Subscriber& s, char* chunk, std::size_t size)
{
    const ssize_t n = ::read(s.fd, chunk, size);
    // Zero bytes mean the peer closed. Having nothing to read or being interrupted is not an end,
    // so that returns true with received unchanged.
    if (n <= 0)
        return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR);
    s.received.append(chunk, static_cast<std::size_t>(n));
    return true;
}

// Reads its subscribers' frames until end. Only the steady state counts:
// samples published before windowStart, when the last subscriber was in,
// waited in the first subscribers' sockets while the others subscribed; they
// are read, and their ticks followed, but not counted.
struct PushReader
{
    // Points into the vector in measure(), which must not grow while readers run. Each subscriber
    // belongs to one reader, so its buffer and ticks need no lock.
    std::vector<Subscriber*> subs;
    LatencyStats latency;
    // Must be sized before run(): take() limits its index to size() - 1, which would wrap around
    // on an empty vector.
    std::vector<LatencyStats> rounds; // by the sample's publication time
    std::int64_t roundNs = 1;
    long frames = 0;

    void run(bool web, std::int64_t windowStart, std::int64_t end)
    {
        std::vector<pollfd> polls;
        for (const Subscriber* s : subs)
            polls.push_back({s->fd, POLLIN, 0});
        std::vector<char> chunk(65536);
        while (sockutil::nowNs() < end) {
            // The timeout is the time left, so a silent server cannot hold the reader much past
            // the end.
            if (::poll(polls.data(), polls.size(), sockutil::msUntil(end)) <= 0)
                continue;
            for (std::size_t i = 0; i < polls.size(); ++i) {
                if (!(polls[i].revents & POLLIN))
                    continue;
                Subscriber& s = *subs[i];
                if (!readInto(s, chunk.data(), chunk.size())) {
                    polls[i].fd = -1; // gone: poll() skips it from now on
                    continue;
                }
                // One arrival time serves all messages completed by this read, so a sample that
                // queued behind others counts its waiting as latency.
                take(s, web, windowStart, sockutil::nowNs());
            }
        }
    }

    void take(Subscriber& s, bool web, std::int64_t windowStart, std::int64_t arrived)
    {
        std::string body;
        while (takeMessage(s.received, web, body)) {
            double stamp = 0, tick = 0;
            if (!numberAfter(body, "\"BenchStamp\":", stamp) ||
                !numberAfter(body, "\"tick\":", tick))
                continue; // the subscription's answer
            const std::int64_t published = static_cast<std::int64_t>(stamp);
            if (published >= windowStart) {
                latency.add(arrived - published);
                // The division rounds down, so the last samples can fall past the final round. A
                // 10 s window in 3 rounds has rounds of 3,333,333,333 ns, and a sample
                // 9,999,999,999 ns in gives index 3, which is held to 2.
                const std::size_t round = std::min<std::size_t>(
                    static_cast<std::size_t>((published - windowStart) / roundNs),
                    rounds.size() - 1);
                rounds[round].add(arrived - published);
                // A tick of 13 after 10 means that 11 and 12 never came, so 2 are added.
                if (s.lastTick >= 0 && long(tick) > s.lastTick + 1)
                    s.skipped += long(tick) - s.lastTick - 1;
                ++frames;
            }
            // Followed for uncounted samples too, so the first counted one is compared with its
            // real predecessor and not taken for a gap.
            s.lastTick = long(tick);
        }
    }
};

// Opens the subscribers one after another, each confirmed by its answer
// before the next connects: a burst of connects overflows the server's
// listen queue, and a dropped SYN costs a second before it is sent again.
bool subscribeAll(const PushBenchOptions& o, std::vector<Subscriber>& subs, bool web,
                  std::string* error)
{
    const std::string request = wire::buildFrame(code(CommandCode::Subscribe), 1, subscription());
    char chunk[4096];
    std::size_t index = 0;
    for (Subscriber& s : subs) {
        ++index;
        // Stored in the subscriber at once, so that measure() can close it whatever fails next.
        s.fd = sockutil::connectWithTimeout(web ? o.webAddress : o.address, 3000, error);
        if (s.fd < 0)
            return false;
        const bool sent = web ? subscribeWeb(s.fd, error)
                              : sockutil::sendAll(s.fd, request.data(), request.size(), 3000);
        if (!sent)
            return false;
        const std::string which =
            "subscription " + std::to_string(index) + " of " + std::to_string(subs.size());
        if (!sockutil::waitReadable(s.fd, 3000)) {
            *error = "no answer to " + which + " within 3 s";
            return false;
        }
        // The answer, and any sample that came with it, stays in received. take() later passes
        // over the answer because it has no stamp.
        if (!readInto(s, chunk, sizeof chunk) || s.received.empty()) {
            *error = "the server closed " + which + " before answering";
            return false;
        }
        // Only now, because the handshake in subscribeWeb() relies on reads that block.
        sockutil::setNonBlocking(s.fd, true);
    }
    return true;
}

// Runs one step and prints its figures. It fails if any subscriber cannot be set up or if no frame
// was counted, and closes the sockets either way.
bool measure(const PushBenchOptions& o, int count, bool web)
{
    const char* kind = web ? "web " : "push";
    std::vector<Subscriber> subs(static_cast<std::size_t>(count));
    const std::int64_t setupStart = sockutil::nowNs();
    std::string error;
    const bool subscribed = subscribeAll(o, subs, web, &error);
    const std::int64_t windowStart = sockutil::nowNs();
    if (!subscribed) {
        std::printf("%s %4d: cannot subscribe: %s\n", kind, count, error.c_str());
        for (Subscriber& s : subs) {
            if (s.fd >= 0)
                ::close(s.fd);
        }
        return false;
    }
    // Several readers, each polling its share of the subscribers, so that
    // the client's own reading does not add a queue of its own to the
    // figures at 100 and 200 subscribers.
    const int threads = std::max(1, std::min(o.clientThreads, count));
    std::vector<PushReader> readers(static_cast<std::size_t>(threads));
    // Dealt out in turn, so the shares differ by at most one: 10 subscribers on 4 threads give 3,
    // 3, 2 and 2.
    for (int i = 0; i < count; ++i)
        readers[static_cast<std::size_t>(i % threads)].subs.push_back(&subs[std::size_t(i)]);
    const int roundCount = std::max(1, o.rounds);
    const std::int64_t windowNs = static_cast<std::int64_t>(o.seconds * 1e9);
    for (PushReader& reader : readers) {
        reader.rounds.resize(static_cast<std::size_t>(roundCount));
        reader.roundNs = std::max<std::int64_t>(1, windowNs / roundCount);
    }
    // Taken after all subscriptions are in, so the server's work for setting them up stays out of
    // the CPU per frame.
    const double cpuBefore = processCpuSeconds(o.pid);
    const std::int64_t end = windowStart + windowNs;
    std::vector<std::thread> running;
    for (PushReader& reader : readers)
        running.emplace_back(
            [&reader, web, windowStart, end] { reader.run(web, windowStart, end); });
    for (std::thread& t : running)
        t.join();
    LatencyStats latency;
    std::vector<LatencyStats> rounds(static_cast<std::size_t>(roundCount));
    long frames = 0;
    for (const PushReader& reader : readers) {
        latency.merge(reader.latency);
        for (std::size_t r = 0; r < rounds.size(); ++r)
            rounds[r].merge(reader.rounds[r]);
        frames += reader.frames;
    }
    // The server's CPU time is spread over the counted frames: 0.5 s for 20,000 frames prints as
    // 0.025 s per 1000.
    const double cpu = processCpuSeconds(o.pid) - cpuBefore;
    long skipped = 0;
    for (Subscriber& s : subs) {
        skipped += s.skipped;
        ::close(s.fd);
    }
    std::printf("%s %4d  %8ld frames  median %9s  p99 %9s  max %9s  skipped %6ld  "
                "CPU %.3f s per 1000 frames  set-up %s\n",
                kind, count, frames, formatDuration(latency.median()).c_str(),
                formatDuration(latency.percentile(99.0)).c_str(),
                formatDuration(latency.max()).c_str(), skipped,
                frames > 0 ? cpu * 1000.0 / double(frames) : 0.0,
                formatDuration(windowStart - setupStart).c_str());
    if (roundCount > 1) {
        // Rounds without samples are left out, as they have no percentile and a zero would drag
        // down the range.
        std::vector<double> p99s;
        for (const LatencyStats& r : rounds) {
            if (r.count() > 0)
                p99s.push_back(double(r.percentile(99.0)));
        }
        const RoundSpread spread = spreadOf(p99s);
        std::printf("%s %4d  p99 of %zu rounds of %s: median %9s  range %s-%s\n", kind, count,
                    spread.rounds, formatDuration(windowNs / roundCount).c_str(),
                    formatDuration(std::int64_t(spread.median)).c_str(),
                    formatDuration(std::int64_t(spread.low)).c_str(),
                    formatDuration(std::int64_t(spread.high)).c_str());
    }
    return frames > 0;
}
} // namespace

bool runPushBench(const PushBenchOptions& o)
{
    MemoryWriter writer;
    if (!writer.create(o.runtimeDir)) {
        std::printf("\npush bench: cannot write the memory file in %s\n", o.runtimeDir.c_str());
        return false;
    }
    // Publishes through all the steps, so every subscriber count meets the same stream of samples.
    std::optional<benchmemory::PacedPublisher> simulator(std::in_place, writer);
    // Let the feed open the file and take the first samples.
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    std::printf("\npushed samples, %d per second, %d variables each (of a sample that also holds "
                "%d cars for the race model), %.1f s per step\n",
                kTickRate, kVars, benchmemory::kCars, o.seconds);
    bool ok = true;
    // measure() stands before the && so that it runs even after a failed step; the other way
    // round, one failure would skip all later counts.
    for (int n : o.subscribers)
        ok = measure(o, n, false) && ok;
    // A port of 0 means there is no WebSocket address, and those steps are left out without
    // failing the bench.
    if (o.webAddress.sin_port != 0) {
        for (int n : o.subscribers)
            ok = measure(o, n, true) && ok;
    }
    simulator.reset();
    return ok;
}
