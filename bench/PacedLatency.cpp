/*
 * Samples the round trip of single telemetry requests at a steady pace on one connection. The
 * samples go straight into the caller's statistics, so those taken before a failure remain there
 * when it returns false.
 */
#include "bench/PacedLatency.h"

#include "bench/BlockingClient.h"
#include "bench/SocketUtil.h"
#include "protocol/CommandCode.h"

#include <chrono>
#include <thread>

bool measurePacedLatency(const sockaddr_in& address, double seconds, int intervalMs,
                         LatencyStats& out, std::string* error)
{
    BlockingClient client;
    if (!client.connect(address, 2000)) {
        if (error)
            *error = "cannot connect: " + client.lastError();
        return false;
    }
    BlockingClient::Reply reply;
    // The first request pays for the connection thread's start; not counted.
    if (!client.request(code(CommandCode::GetTelemetry), 1, "", 5000, reply)) {
        if (error)
            *error = client.lastError();
        return false;
    }
    const std::int64_t interval = std::int64_t(intervalMs) * 1000000;
    const std::int64_t end = sockutil::nowNs() + static_cast<std::int64_t>(seconds * 1e9);
    std::int64_t next = sockutil::nowNs();
    while (next < end) {
        const std::int64_t sent = sockutil::nowNs();
        if (!client.request(code(CommandCode::GetTelemetry), 1, "", 10000, reply) ||
            reply.command != code(CommandCode::GetTelemetry)) {
            if (error)
                *error = reply.command != code(CommandCode::GetTelemetry)
                             ? "reply to another command"
                             : client.lastError();
            return false;
        }
        out.add(sockutil::nowNs() - sent);
        // With an interval of 5 ms, a reply after 2 ms leaves 3 ms to sleep. A reply after 12 ms
        // moves the schedule to the present instead, so the next request goes out at once but the
        // missed ones are not made up in a burst, which would crowd the samples together.
        next += interval;
        const std::int64_t now = sockutil::nowNs();
        if (next > now)
            std::this_thread::sleep_for(std::chrono::nanoseconds(next - now));
        else
            next = now;
    }
    return true;
}
