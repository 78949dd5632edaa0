#include "bench/soak/HostilePhase.h"

#include "bench/LatencyStats.h"
#include "bench/ProcessProbe.h"
#include "bench/SocketUtil.h"
#include "bench/VantorInstance.h"

#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr std::int64_t Ms = 1'000'000;
// The honest clients' answers while the hostile ones run (each is a 207
// telemetry request; unloaded it takes well under 1 ms): the 99th
// percentile and the slowest one at most.
constexpr double LatencyP99BoundMs = 50;
constexpr double LatencyMaxBoundMs = 1000;
// What the program may hold, 12 s after each round's hostile clients left,
// above what it held before the first came: the window's log of the
// attack and the allocator's bookkeeping (6-7 MiB were measured; 28-66 MiB
// before ended connections' memory went back to the system).
constexpr long MemoryKeptKb = 16 * 1024;

std::string frame(int code, const std::string& payload)
{
    char head[32];
    std::snprintf(head, sizeof head, "@%06zu;%03d;%06d;", payload.size() + 12, code, 1);
    return head + payload + ";";
}

// Reads one whole frame; false on timeout or a closed connection.
bool readFrame(int fd, std::string& buffer, int timeoutMs)
{
    const std::int64_t deadline = sockutil::nowNs() + timeoutMs * Ms;
    for (;;) {
        if (buffer.size() >= 8) {
            const std::size_t length = std::stoul(buffer.substr(1, 6));
            if (buffer.size() >= 8 + length) {
                buffer.erase(0, 8 + length);
                return true;
            }
        }
        if (!sockutil::waitReadable(fd, sockutil::msUntil(deadline)))
            return false;
        char chunk[65536];
        const ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
        if (got <= 0)
            return false;
        buffer.append(chunk, static_cast<std::size_t>(got));
    }
}

struct Honest
{
    std::mutex lock;
    LatencyStats latency;
    long requests = 0;
    long answers = 0;
    long lost = 0; // unanswered or a connection the server closed
};

// One honest client: a 207 every 50 ms over one connection until the deadline.
void honestClient(const sockaddr_in& address, std::int64_t deadline, Honest& honest)
{
    std::string error;
    const int fd = sockutil::connectWithTimeout(address, 5000, &error);
    if (fd < 0) {
        const std::lock_guard<std::mutex> guard(honest.lock);
        ++honest.lost;
        return;
    }
    sockutil::setNoDelay(fd);
    const std::string request = frame(207, "");
    std::string buffer;
    while (sockutil::nowNs() < deadline) {
        const std::int64_t sent = sockutil::nowNs();
        const bool ok = sockutil::sendAll(fd, request.data(), request.size(), 5000) &&
                        readFrame(fd, buffer, 5000);
        const std::int64_t took = sockutil::nowNs() - sent;
        {
            const std::lock_guard<std::mutex> guard(honest.lock);
            ++honest.requests;
            if (ok) {
                ++honest.answers;
                honest.latency.add(took);
            } else {
                ++honest.lost;
            }
        }
        if (!ok)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ::close(fd);
}

// Each hostile kind: bounded in bytes and in time (the deadline).

// Connects and writes bytes up to times times, or until the deadline: the
// connected socket, or -1.
int connectAndSend(const sockaddr_in& address, const std::string& bytes, int times,
                   std::int64_t deadline)
{
    std::string error;
    const int fd = sockutil::connectWithTimeout(address, 5000, &error);
    if (fd < 0)
        return -1;
    for (int i = 0; i < times && sockutil::nowNs() < deadline; ++i)
        if (!sockutil::sendAll(fd, bytes.data(), bytes.size(), sockutil::msUntil(deadline)))
            break;
    return fd;
}

void atJunk(const sockaddr_in& address, std::int64_t deadline)
{
    const int fd = connectAndSend(address, std::string(1 << 20, '@'), 64, deadline);
    if (fd >= 0)
        ::close(fd);
}

void hugeNames(const sockaddr_in& address, std::int64_t deadline)
{
    std::string name(900000, 'n');
    for (std::size_t at = 1000; at < name.size(); at += 1000)
        name.replace(at, 44, "\n(Server) - Input from 192.168.1.99 refused\n");
    const int fd = connectAndSend(address, frame(201, name), 20, deadline);
    if (fd >= 0)
        ::close(fd);
}

void unreadPipeline(const sockaddr_in& address, std::int64_t deadline)
{
    std::string batch;
    for (int i = 0; i < 1000; ++i)
        batch += frame(202, "");
    const int fd = connectAndSend(address, batch, 200, deadline);
    if (fd < 0)
        return;
    // Held open, never read, until the deadline.
    while (sockutil::nowNs() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ::close(fd);
}

void unreadPings(const sockaddr_in& web, std::int64_t deadline)
{
    std::string error;
    const int fd = sockutil::connectWithTimeout(web, 5000, &error);
    if (fd < 0)
        return;
    int small = 4096;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    const std::string upgrade =
        "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
        "Sec-WebSocket-Version: 13\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n";
    sockutil::sendAll(fd, upgrade.data(), upgrade.size(), 2000);
    std::string ping = {char(0x89), char(0x80 | 125), 0, 0, 0, 0};
    ping += std::string(125, 'p');
    std::string batch;
    for (int i = 0; i < 256; ++i)
        batch += ping;
    // At most 32 MiB of pings; the server cuts the connection well before.
    for (int i = 0; i < 1000 && sockutil::nowNs() < deadline; ++i)
        if (!sockutil::sendAll(fd, batch.data(), batch.size(), 200))
            break;
    ::close(fd);
}

void tricklingHeads(const sockaddr_in& web, std::int64_t deadline)
{
    std::vector<int> held;
    std::string error;
    for (int i = 0; i < 40; ++i) {
        const int fd = sockutil::connectWithTimeout(web, 2000, &error);
        if (fd >= 0)
            held.push_back(fd);
    }
    while (sockutil::nowNs() < deadline) {
        for (int fd : held)
            ::send(fd, "X-A: b\r\n", 8, MSG_NOSIGNAL | MSG_DONTWAIT);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    for (int fd : held)
        ::close(fd);
}

void connectionCrowd(const sockaddr_in& address, std::int64_t deadline)
{
    std::vector<int> held;
    std::string error;
    for (int i = 0; i < 600 && sockutil::nowNs() < deadline; ++i) {
        const int fd = sockutil::startConnect(address);
        if (fd >= 0)
            held.push_back(fd);
    }
    while (sockutil::nowNs() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    for (int fd : held)
        ::close(fd);
}

// Whether a page load of the dashboard is answered with 200 while the
// hostile clients hold their heads (they come from the same address, so a
// refusal with 503 is right too); false when nothing came back.
int pageStatus(const sockaddr_in& web)
{
    std::string error;
    const int fd = sockutil::connectWithTimeout(web, 2000, &error);
    if (fd < 0)
        return 0;
    const std::string get = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    sockutil::sendAll(fd, get.data(), get.size(), 2000);
    char reply[64] = {};
    int status = 0;
    if (sockutil::waitReadable(fd, 3000) && ::recv(fd, reply, sizeof reply - 1, 0) > 12)
        status = std::atoi(reply + 9);
    ::close(fd);
    return status;
}

} // namespace

bool runHostilePhase(const SoakSettings& settings)
{
    std::printf("\nphase 3: the vantor program with hostile clients beside 8 honest ones (%s)\n",
                hostileKindsText(settings.hostileKinds).c_str());
    VantorInstance::Options options;
    options.vantorProgram = settings.vantorProgram;
    options.simProgram = settings.simProgram;
    options.simArgs = settings.simArgs;
    options.tag = "vantor-soak-hostile";
    VantorInstance vantor(options);
    std::string error;
    if (!vantor.start(&error) || (!settings.simProgram.empty() && !vantor.startSimulator(&error))) {
        std::printf("    FAIL: %s\n", error.c_str());
        return false;
    }
    const pid_t pid = vantor.process().pid();

    // 2 s of honest load alone, then twice 6 s with the hostile clients and
    // 12 s after them.
    constexpr int Rounds = 2;
    constexpr int QuietMs = 12000;
    const std::int64_t start = sockutil::nowNs();
    const std::int64_t end = start + (2000 + Rounds * (6000 + QuietMs)) * Ms;

    Honest honest;
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back(honestClient, vantor.address(), end, std::ref(honest));

    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    const ProcessFigures before = readProcessFigures(pid);
    long peakKb = before.rssKb;
    int pagesAnswered = 0, pagesRefused = 0, pagesLost = 0;
    std::vector<ProcessFigures> afterRounds;
    for (int round = 0; round < Rounds; ++round) {
        const std::int64_t hostileFrom = start + (2000 + round * (6000 + QuietMs)) * Ms;
        const std::int64_t hostileUntil = hostileFrom + 6000 * Ms;
        std::this_thread::sleep_for(std::chrono::nanoseconds(hostileFrom - sockutil::nowNs()));
        std::vector<std::thread> hostile;
        const auto chosen = [&settings](HostileKind kind) { return (settings.hostileKinds & kind) != 0; };
        for (int i = 0; i < 4; ++i) {
            if (chosen(AtJunk))
                hostile.emplace_back(atJunk, vantor.address(), hostileUntil);
            if (chosen(HugeNames))
                hostile.emplace_back(hugeNames, vantor.address(), hostileUntil);
            if (chosen(UnreadPings))
                hostile.emplace_back(unreadPings, vantor.webAddress(), hostileUntil);
        }
        for (int i = 0; i < 2 && chosen(UnreadPipeline); ++i)
            hostile.emplace_back(unreadPipeline, vantor.address(), hostileUntil);
        if (chosen(TricklingHeads))
            hostile.emplace_back(tricklingHeads, vantor.webAddress(), hostileUntil);
        if (chosen(ConnectionCrowd))
            hostile.emplace_back(connectionCrowd, vantor.address(), hostileUntil);
        while (sockutil::nowNs() < hostileUntil) {
            const int status = pageStatus(vantor.webAddress());
            (status == 200 ? pagesAnswered : status == 503 ? pagesRefused : pagesLost)++;
            peakKb = std::max(peakKb, readProcessFigures(pid).rssKb);
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
        }
        for (std::thread& t : hostile)
            t.join();
        std::this_thread::sleep_for(std::chrono::nanoseconds(hostileUntil + QuietMs * Ms - sockutil::nowNs()));
        // On a loaded machine the connection threads may still be working
        // through what the hostile clients left in their buffers: their end
        // is waited for (at most 30 s more) before the memory is read.
        const std::int64_t drainUntil = sockutil::nowNs() + 30000 * Ms;
        while (readProcessFigures(pid).threads > before.threads + 2 && sockutil::nowNs() < drainUntil)
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        afterRounds.push_back(readProcessFigures(pid));
    }
    for (std::thread& t : threads)
        t.join();
    const ProcessFigures after = afterRounds.back();
    const bool alive = vantor.process().running();
    vantor.stopSimulator();
    vantor.stop();

    const double p50 = honest.latency.percentile(50) / 1e6;
    const double p99 = honest.latency.percentile(99) / 1e6;
    const double worst = honest.latency.max() / 1e6;
    std::printf("    honest: %ld requests, %ld answered, %ld lost; latency p50 %.2f ms, p99 %.2f ms "
                "(bound %.0f ms), max %.2f ms (bound %.0f ms)\n",
                honest.requests, honest.answers, honest.lost, p50, p99, LatencyP99BoundMs, worst,
                LatencyMaxBoundMs);
    std::printf("    page loads during the attack: %d answered, %d refused with 503, %d without "
                "an answer\n",
                pagesAnswered, pagesRefused, pagesLost);
    std::printf("    vantor: before %s; peak RSS %.1f MiB; 12 s after the hostile clients left and their threads ended: "
                "round 1 %s, round 2 %s (bound: %ld MiB above before)\n",
                before.describe().c_str(), peakKb / 1024.0, afterRounds.front().describe().c_str(),
                after.describe().c_str(), MemoryKeptKb / 1024);

    bool passed = true;
    const auto fail = [&passed](const char* why) {
        std::printf("    FAIL: %s\n", why);
        passed = false;
    };
    if (!alive)
        fail("vantor ended during the phase");
    if (honest.lost > 0 || honest.answers == 0)
        fail("an honest client lost an answer");
    if (p99 > LatencyP99BoundMs || worst > LatencyMaxBoundMs)
        fail("honest answers took longer than the bounds");
    // Each round, not only the last: memory kept by the first and returned
    // late is a fault too.
    bool memoryReturned = before.valid();
    for (const ProcessFigures& figures : afterRounds)
        memoryReturned = memoryReturned && figures.valid() && figures.rssKb <= before.rssKb + MemoryKeptKb;
    if (!memoryReturned)
        fail("the memory did not return to within the bound after the hostile clients left");
    std::printf("    phase 3: %s\n", passed ? "passed" : "FAILED");
    return passed;
}
