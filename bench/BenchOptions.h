#pragma once

#include "protocol/CommandCode.h"

#include <cstdint>
#include <string>
#include <vector>

#include <sys/types.h>

struct BenchOptions
{
    std::string host = "127.0.0.1";
    std::uint16_t port = ports::DefaultTcp;
    pid_t pid = 0;             // the Vantor process to read figures from
    std::string vantorProgram; // start this vantor with its own profile
    std::string simProgram;    // vantor-sim, for the copying comparison
    std::vector<std::string> simArgs;
    std::string vantorLog;
    double seconds = 3.0; // per load step and server; per push step
    // The load steps take turns between the servers in this many rounds of
    // seconds / rounds; the push steps report each of as many windows.
    int rounds = 6;
    std::vector<int> connections{1, 8, 64, 256};
    int clientThreads = 0; // 0: one per available core
    int idleConnections = 1000;
    double latencySeconds = 3.0; // per setup of the copying comparison
    int latencyIntervalMs = 2;
    bool baselineOnly = false;
    std::size_t replySize = 800; // baseline reply size when no Vantor is measured
    bool quick = false;
    bool mqtt = true; // the MQTT step, with a mosquitto of its own
    bool mqttOnly = false;
    int mqttTelemetryHz = 60; // the MQTT step's rates
    int mqttRaceHz = 10;
    bool raceModelOnly = false; // only the race model step (no server needed)
    bool loadOnly = false;      // only the request steps and their ratios
    bool pushOnly = false;      // only the push bench (with vantorProgram)
    std::vector<int> subscribers{1, 20, 100, 200}; // the push bench's counts
    int serveBaselinePort = -1; // >= 0: only serve the baseline (the bench's child)
};

// Parses the command line; on a bad option or --help prints to stderr/stdout
// and sets exitCode (0 after --help, 2 for a usage error).
bool parseBenchOptions(int argc, char** argv, BenchOptions& options, int& exitCode);
