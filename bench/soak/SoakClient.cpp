/*
 * Plays one client that connects, does one randomly chosen thing, disconnects and repeats until
 * its deadline. Sent requests that are owed an answer wait in pending, and awaitAnswers matches
 * replies against its front, so order matters as much as content. sendBytes and awaitAnswers close
 * the connection themselves unless they return Ok, so the actions simply return. Closes by the
 * server go to the ledger with the time span in which they can have happened, while broken replies
 * and missing answers are recorded as failures at once.
 */
#include "bench/soak/SoakClient.h"

#include "bench/SocketUtil.h"
#include "bench/WireFrame.h"
#include "protocol/CommandCode.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
// A connect still open after 3 s is treated as ETIMEDOUT and goes to the ledger like a refused
// one.
constexpr int ConnectTimeoutMs = 3000;
} // namespace

SoakClient::SoakClient(const Config& config, SoakLedger& ledger)
    : config(config), ledger(ledger), random(config.seed)
{
}

int SoakClient::uniform(int low, int high)
{
    return std::uniform_int_distribution<int>(low, high)(random);
}

// needNs is the time an action needs: the answer is true only if that much is left before the
// deadline.
bool SoakClient::timeLeft(std::int64_t needNs) const
{
    return sockutil::nowNs() + needNs < config.deadline;
}

void SoakClient::pause(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

int SoakClient::nextClientId()
{
    // Unique per client over its last 4000 requests, so a reply for the
    // wrong request cannot pass as the right one.
    sequence = (sequence + 1) % 4000;
    // Client 3 uses 12000 to 15999, and the highest id is 249 * 4000 + 3999 = 999999, so six
    // digits are enough. Client 250 shares the range of client 0, which does no harm as each reads
    // replies from its own connection.
    return (config.index % 250) * 4000 + sequence;
}

int SoakClient::randomCommand()
{
    // The shares are 45 % telemetry, 35 % session info, 7 % server name, 7 % client id and 6 %
    // chat texts: a roll of 79 still asks for session info, 80 for the server name.
    const int roll = uniform(0, 99);
    if (roll < 45)
        return code(CommandCode::GetTelemetry);
    if (roll < 80)
        return code(CommandCode::GetSessionInfo);
    if (roll < 87)
        return code(CommandCode::GetServerName);
    if (roll < 94)
        return code(CommandCode::GetClientId);
    return code(CommandCode::GetAutoChatTexts);
}

// Only records the failure; closing the connection is left to the caller. The time is cut to six
// characters, so 12.345678 becomes 12.345.
void SoakClient::fail(const std::string& what)
{
    ledger.failure("client " + std::to_string(config.index) + " (" + activity + ") at " +
                   std::to_string(ledger.secondsSinceStart(sockutil::nowNs())).substr(0, 6) +
                   " s: " + what);
}

// Tries until it succeeds or the deadline passes. On true, fd is open and both buffers are empty;
// on false there is no connection.
bool SoakClient::connect()
{
    activity = "connecting";
    while (timeLeft()) {
        const std::int64_t began = sockutil::nowNs();
        fd = sockutil::startConnect(config.address);
        if (fd < 0) {
            fail(std::string("cannot create a socket: ") + std::strerror(errno));
            pause(100);
            continue;
        }
        pollfd p{fd, POLLOUT, 0};
        const int ready = ::poll(&p, 1, ConnectTimeoutMs);
        // A socket also becomes writable when its connect has failed, so the pending error has to
        // be read to tell the two apart.
        const int err = ready > 0 ? sockutil::pendingError(fd) : ETIMEDOUT;
        if (err == 0) {
            ledger.connections++;
            ledger.logLines += 2; // "Connecting..." and "Client disconnected"
            // Leftovers of the previous connection would otherwise be matched against the replies
            // of this one.
            inbuf.clear();
            pending.clear();
            // Not yet proven served: until the first answer, the server may
            // have taken the connection in any time since the connect began.
            lastAlive = began;
            return true;
        }
        ::close(fd);
        fd = -1;
        // These three are what a stopped or restarting server causes, so the ledger gets them with
        // their time span. Other errors count as failures, and the loop tries again in both cases.
        if (err != ECONNREFUSED && err != ETIMEDOUT && err != ECONNRESET) {
            fail(std::string("connect failed: ") + std::strerror(err));
        } else {
            ledger.connectRefused(began, sockutil::nowNs(), config.index);
        }
        // Spread the reconnects after a restart over a quarter second: the
        // server accepts in one thread behind a short listen queue, and a
        // storm of connects makes the kernel drop and reset some of them.
        pause(uniform(50, 250));
    }
    return false;
}

void SoakClient::closeGraceful()
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
    pending.clear();
}

void SoakClient::closeReset()
{
    if (fd >= 0)
        sockutil::closeWithReset(fd);
    fd = -1;
    pending.clear();
    ledger.resets++;
}

// The close happened somewhere between the last sign of life and now, and the ledger gets both
// ends. The event must be filled before pending is cleared, as it carries the number of unanswered
// requests and the send time of the oldest.
void SoakClient::serverGone(bool afterLongStall)
{
    SoakLedger::CloseEvent event;
    event.earliest = lastAlive;
    event.latest = sockutil::nowNs();
    event.unanswered = static_cast<int>(pending.size());
    event.oldestUnansweredSent = pending.empty() ? 0 : pending.front().sentAt;
    event.client = config.index;
    event.activity = activity;
    event.afterLongStall = afterLongStall;
    ledger.serverClosed(event);
    ::close(fd);
    fd = -1;
    pending.clear();
}

SoakClient::Io SoakClient::sendBytes(const std::string& bytes)
{
    std::size_t done = 0;
    // One deadline for the whole buffer, not renewed when a part of it goes out.
    const std::int64_t deadline =
        sockutil::nowNs() + std::int64_t(config.answerTimeoutMs) * 1000000;
    while (done < bytes.size()) {
        // MSG_NOSIGNAL turns a write to a closed connection into EPIPE; SIGPIPE would by default
        // end the whole process.
        const ssize_t n = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN) {
            // The send buffer is full because the server is not reading, so wait for room for as
            // long as the deadline allows.
            pollfd p{fd, POLLOUT, 0};
            if (::poll(&p, 1, sockutil::msUntil(deadline)) <= 0) {
                fail("could not send for 10 s");
                closeGraceful();
                return Io::Failed;
            }
            continue;
        }
        // The server closed the connection, perhaps in a planned stop, so this is reported as a
        // close and not as a failure.
        if (errno == EPIPE || errno == ECONNRESET) {
            serverGone();
            return Io::Closed;
        }
        fail(std::string("send failed: ") + std::strerror(errno));
        closeGraceful();
        return Io::Failed;
    }
    return Io::Ok;
}

SoakClient::Io SoakClient::request(int command, const std::string& payload)
{
    const int id = nextClientId();
    const Io io = sendBytes(wire::buildFrame(command, id, payload));
    if (io == Io::Ok) {
        // Entered only once the whole frame is out: a request that was cut off is owed no answer.
        pending.push_back({command, id, sockutil::nowNs()});
        ledger.requestsSent++;
    }
    return io;
}

// Checks the shape and not the values, which change while the server runs.
bool SoakClient::payloadLooksRight(int command, std::string_view payload) const
{
    if (!config.checkPayloads)
        return true;
    switch (command) {
    case code(CommandCode::GetServerName):
        return payload == "vantor";
    case code(CommandCode::GetClientId):
        return !payload.empty() && std::all_of(payload.begin(), payload.end(),
                                               [](char c) { return c >= '0' && c <= '9'; });
    case code(CommandCode::GetAutoChatTexts):
        return payload == "iRacing not found" ||
               std::count(payload.begin(), payload.end(), '|') >= 14;
    case code(CommandCode::GetTelemetry):
    case code(CommandCode::GetSessionInfo):
        // The size is checked first because front() on an empty view is undefined. Newlines and
        // spaces at the end are skipped, so a closing brace followed by a newline passes.
        return payload == "NO DATA" || (payload.size() >= 2 && payload.front() == '{' &&
                                        payload.find_last_not_of("\n ") != std::string_view::npos &&
                                        payload[payload.find_last_not_of("\n ")] == '}');
    default:
        return true;
    }
}

// Takes whole frames out of inbuf first and reads from the socket only when none is complete, so
// several answers from one read are handled without waiting.
SoakClient::Io SoakClient::awaitAnswers(int timeoutMs)
{
    // The time covers all pending answers together; an answer that arrives does not extend it.
    const std::int64_t deadline = sockutil::nowNs() + std::int64_t(timeoutMs) * 1000000;
    while (!pending.empty()) {
        wire::Frame frame;
        const wire::ScanResult scan = wire::scanFrame(inbuf, frame);
        if (scan == wire::ScanResult::Malformed) {
            fail("malformed reply: " + inbuf.substr(0, 40));
            closeGraceful();
            return Io::Failed;
        }
        if (scan == wire::ScanResult::Complete) {
            const Pending expected = pending.front();
            // A reply that does not fit the oldest request means the order is lost, and later
            // replies could no longer be assigned, so the connection is given up.
            if (frame.command != expected.command || frame.clientId != expected.clientId) {
                fail("reply " + std::to_string(frame.command) + "/" +
                     std::to_string(frame.clientId) + " where the oldest request was " +
                     std::to_string(expected.command) + "/" + std::to_string(expected.clientId));
                closeGraceful();
                return Io::Failed;
            }
            // A wrong payload is recorded, but the frame borders are still known and the
            // connection goes on.
            if (!payloadLooksRight(frame.command, frame.payload))
                fail("unexpected payload for " + std::to_string(frame.command) + ": " +
                     std::string(frame.payload.substr(0, 60)));
            if (expected.command == code(CommandCode::GetServerName) ||
                expected.command == code(CommandCode::GetClientId))
                ledger.logLines++;
            pending.pop_front();
            // Removes just this frame; the bytes behind it may already belong to the next answer.
            inbuf.erase(0, frame.size);
            ledger.answers++;
            // Moves up the earliest moment at which a later close can have happened.
            lastAlive = sockutil::nowNs();
            continue;
        }
        pollfd p{fd, POLLIN, 0};
        const int left = sockutil::msUntil(deadline);
        if (left == 0 || ::poll(&p, 1, left) <= 0) {
            fail("no answer to " + std::to_string(pending.front().command) + " within " +
                 std::to_string(timeoutMs) + " ms on an open connection");
            closeGraceful();
            return Io::Failed;
        }
        char chunk[65536];
        const ssize_t n = recv(fd, chunk, sizeof chunk, MSG_DONTWAIT);
        // Zero bytes mean an orderly close and ECONNRESET an abrupt one; both are the server's
        // doing.
        if (n == 0 || (n < 0 && errno == ECONNRESET)) {
            serverGone();
            return Io::Closed;
        }
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            fail(std::string("receive failed: ") + std::strerror(errno));
            closeGraceful();
            return Io::Failed;
        }
        inbuf.append(chunk, static_cast<std::size_t>(n));
    }
    // With no request open, bytes left here are a duplicate or unrequested reply. Only what has
    // already been read is seen.
    if (!inbuf.empty()) {
        fail("bytes nobody asked for: " + inbuf.substr(0, 40));
        closeGraceful();
        return Io::Failed;
    }
    return Io::Ok;
}

// This member hides the system call of the same name, which is why the class writes ::poll for
// that one.
void SoakClient::poll()
{
    activity = "polling";
    const int rounds = uniform(5, 60);
    for (int r = 0; r < rounds && timeLeft(); ++r) {
        // Up to three requests in one write: each is answered, in order.
        std::string burst;
        Pending sent[3];
        const int count = uniform(1, 3);
        for (int i = 0; i < count; ++i) {
            sent[i] = {randomCommand(), nextClientId(), 0};
            burst += wire::buildFrame(sent[i].command, sent[i].clientId, "");
        }
        // A request counts as sent once its last byte is out.
        if (sendBytes(burst) != Io::Ok)
            return;
        const std::int64_t now = sockutil::nowNs();
        for (int i = 0; i < count; ++i) {
            sent[i].sentAt = now;
            pending.push_back(sent[i]);
        }
        ledger.requestsSent += static_cast<std::uint64_t>(count);
        if (awaitAnswers(config.answerTimeoutMs) != Io::Ok)
            return;
        if (uniform(0, 3) == 0)
            pause(uniform(1, 10));
    }
    // One in four ends with a reset. All answers are in by then, so nothing is lost.
    if (uniform(0, 3) == 0)
        closeReset();
    else
        closeGraceful();
}

void SoakClient::junk()
{
    activity = "junk without @";
    ledger.junkBursts++;
    // Bytes without "@" are skipped; a frame after them still counts.
    std::string noise;
    for (int i = uniform(1, 64); i > 0; --i) {
        char c = static_cast<char>(uniform(0, 255));
        // A stray "@" could be taken for the start of a header and swallow part of the real frame
        // behind the noise.
        noise += c == '@' ? '#' : c;
    }
    // Each step runs only if the one before it left the connection open.
    if (sendBytes(noise) != Io::Ok || request(code(CommandCode::GetTelemetry)) != Io::Ok ||
        awaitAnswers(config.answerTimeoutMs) != Io::Ok)
        return;

    // Frames that get no answer, and rejected header candidates of full
    // header size, then a frame that must be answered.
    activity = "silent frames and rejected headers";
    static const char* const silent[] = {"204", "200", "299", "999"};
    std::string mixed = wire::buildFrame(code(CommandCode::ClientName), nextClientId(), "soak");
    mixed += wire::buildFrame(std::atoi(silent[uniform(0, 3)]), nextClientId(), "");
    mixed += uniform(0, 1) ? "@000000;" : "@abcdef;";
    const int id = nextClientId();
    const int command = randomCommand();
    mixed += wire::buildFrame(command, id, "");
    if (sendBytes(mixed) != Io::Ok)
        return;
    ledger.logLines += 2; // the name of 201 and "Header not found" of the noise before
    // Only the last frame is entered, so an answer to one of the silent frames before it would not
    // fit the front of pending and would fail.
    pending.push_back({command, id, sockutil::nowNs()});
    ledger.requestsSent++;
    if (awaitAnswers(config.answerTimeoutMs) != Io::Ok)
        return;

    // Anything at all, then drop the connection: nothing is owed.
    if (uniform(0, 2) == 0) {
        activity = "random bytes";
        std::string garbage;
        for (int i = uniform(8, 200); i > 0; --i)
            garbage += uniform(0, 5) == 0 ? '@' : static_cast<char>(uniform(0, 255));
        if (sendBytes(garbage) != Io::Ok)
            return;
        closeReset();
        return;
    }
    closeGraceful();
}

void SoakClient::stallInBody()
{
    activity = "stall in a body";
    ledger.bodyStalls++;
    const int command = randomCommand();
    const int id = nextClientId();
    const std::string frame = wire::buildFrame(command, id, "");
    // At least 9 bytes first: the reader takes "@" as a header only when the
    // whole header is buffered behind it.
    const std::size_t cut = static_cast<std::size_t>(uniform(9, int(frame.size()) - 1));
    if (sendBytes(frame.substr(0, cut)) != Io::Ok)
        return;
    pause(uniform(100, 2000));
    if (sendBytes(frame.substr(cut)) != Io::Ok)
        return;
    // Entered after the second part, so the deliberate pause does not count as waiting time of the
    // server.
    pending.push_back({command, id, sockutil::nowNs()});
    ledger.requestsSent++;
    if (awaitAnswers(config.answerTimeoutMs) != Io::Ok)
        return;
    // A second request on the same connection shows that the server found the end of the split
    // frame.
    if (request(randomCommand()) != Io::Ok || awaitAnswers(config.answerTimeoutMs) != Io::Ok)
        return;
    closeGraceful();
}

void SoakClient::stallInHeader()
{
    activity = "stall in a header";
    // A frame cut inside its first 8 bytes; counted, not required, and
    // done on a connection of its own so a late answer cannot confuse.
    ledger.headerStalls++;
    const int id = nextClientId();
    const std::string frame = wire::buildFrame(code(CommandCode::GetTelemetry), id, "");
    const std::size_t cut = static_cast<std::size_t>(uniform(1, 8));
    if (sendBytes(frame.substr(0, cut)) != Io::Ok)
        return;
    pause(uniform(50, 500));
    if (sendBytes(frame.substr(cut)) != Io::Ok)
        return;
    // Reads by itself instead of through awaitAnswers, which would record a missing answer as a
    // failure.
    char chunk[4096];
    std::string got;
    const std::int64_t deadline = sockutil::nowNs() + 1'500'000'000;
    wire::Frame reply;
    while (wire::scanFrame(got, reply) != wire::ScanResult::Complete) {
        const int left = sockutil::msUntil(deadline);
        if (left == 0 || !sockutil::waitReadable(fd, left))
            break;
        const ssize_t n = recv(fd, chunk, sizeof chunk, MSG_DONTWAIT);
        if (n <= 0)
            break;
        got.append(chunk, static_cast<std::size_t>(n));
    }
    // Scanned again because the loop also ends on a timeout or a close. The id must match for the
    // answer to be counted.
    if (wire::scanFrame(got, reply) == wire::ScanResult::Complete && reply.clientId == id)
        ledger.headerStallsAnswered++;
    closeGraceful();
}

void SoakClient::stallPastReadLimit()
{
    activity = "stall past the read limit";
    ledger.longStalls++;
    const std::string frame = wire::buildFrame(code(CommandCode::GetTelemetry), nextClientId(), "");
    // The rest of the frame is not sent at all, and the request is not entered in pending because
    // no answer is due.
    if (sendBytes(frame.substr(0, 12)) != Io::Ok)
        return;
    const std::int64_t sent = sockutil::nowNs();
    // Readable can mean data or a close. Only a close within 15 s is right here, and the flag
    // passed to serverGone tells the ledger that a stall caused it.
    if (sockutil::waitReadable(fd, 15000)) {
        char chunk[256];
        const ssize_t n = recv(fd, chunk, sizeof chunk, MSG_DONTWAIT);
        if (n == 0 || (n < 0 && errno == ECONNRESET)) {
            ledger.longStallsClosed++;
            serverGone(true);
            return;
        }
        fail("bytes arrived on a connection stalled in the middle of a frame");
    } else {
        fail("a connection stalled in the middle of a frame was still open after " +
             std::to_string((sockutil::nowNs() - sent) / 1000000) + " ms");
    }
    closeGraceful();
}

void SoakClient::resetMidRequest()
{
    activity = "reset mid-request";
    std::string burst;
    for (int i = uniform(1, 3); i > 0; --i)
        burst += wire::buildFrame(randomCommand(), nextClientId(), "");
    if (sendBytes(burst) != Io::Ok)
        return;
    // Half of the resets follow at once, the others after up to 3 ms, so that they meet the server
    // at different points of its work.
    if (uniform(0, 1) == 0)
        pause(uniform(0, 3));
    closeReset();
}

void SoakClient::connectAndClose()
{
    activity = "connect and close";
    ledger.quickCloses++;
    if (uniform(0, 1) == 0)
        closeGraceful();
    else
        closeReset();
}

void SoakClient::run()
{
    // Clients without the long stall in their config start as if they had already done it.
    bool longStallDone = !config.longStall;
    // The crowd arrives over a second, not all in the same instant.
    pause(uniform(0, config.arrivalSpreadMs));
    while (timeLeft()) {
        if (!connect())
            break;
        // 16 s cover the 15 s wait and a second to spare. The time left only shrinks, so the stall
        // happens on the first connection or not at all.
        if (!longStallDone && timeLeft(16'000'000'000)) {
            longStallDone = true;
            stallPastReadLimit();
        } else {
            // Polling gets 45 %, junk 15 %, body stalls 12 %, header stalls 4 %, resets in
            // mid-request 14 % and quick closes 10 %: a roll of 71 stalls in a body, 72 in a
            // header.
            const int roll = uniform(0, 99);
            if (roll < 45)
                poll();
            else if (roll < 60)
                junk();
            else if (roll < 72)
                stallInBody();
            else if (roll < 76)
                stallInHeader();
            else if (roll < 90)
                resetMidRequest();
            else
                connectAndClose();
        }
        // connect() overwrites fd, so a connection still open here would leak its descriptor.
        if (fd >= 0)
            closeGraceful();
        pause(uniform(20, 100));
    }
}
