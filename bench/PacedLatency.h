#pragma once

#include "bench/LatencyStats.h"

#include <string>

#include <netinet/in.h>

// Latency of telemetry requests on one connection that is otherwise idle:
// one request every intervalMs for `seconds`, so the samples spread evenly
// over whatever the server does in the background. False on any failure.
bool measurePacedLatency(const sockaddr_in& address, double seconds, int intervalMs,
                         LatencyStats& out, std::string* error);
