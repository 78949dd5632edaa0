#pragma once

#include "bench/LatencyStats.h"

#include <cstdint>
#include <string>

class ConnectionSet;

enum class RequestMix
{
    Telemetry,           // 207 only
    TelemetryAndSession, // 207 and 208 in turn
};

const char* mixName(RequestMix mix);

struct LoadResult
{
    int connections = 0;
    double seconds = 0;
    std::uint64_t completed = 0; // replies received inside the measured window
    LatencyStats latency;
    std::uint64_t errors = 0;
    std::string firstError;

    double requestsPerSecond() const { return seconds > 0 ? completed / seconds : 0; }
    // Adds a further round on the same connections: its time, replies,
    // latencies and errors.
    void add(const LoadResult& round);
};

// Every connection keeps exactly one request in flight and sends the next
// one as soon as the reply is in, for `seconds`. A few threads, each with
// one epoll loop, drive all connections, so the client stays cheap next to
// a server with a thread per connection. Replies still in flight at the
// end are waited for (up to 10 s) but not counted.
LoadResult runLoad(ConnectionSet& connections, RequestMix mix, double seconds, int clientThreads);
