#pragma once

#include <string>
#include <vector>

#include <netinet/in.h>
#include <sys/types.h>

// The push bench: the bench plays the simulator itself, writing the memory
// file into Vantor's runtime folder at 60 samples a second with the time of
// each sample's publication in its variable BenchStamp, while N subscribers
// take every sample (213 "0;" with 20 variables). Per N: median and p99 from
// publication to the pushed frame's arrival, samples a subscriber did not
// get, and Vantor's CPU time per 1000 frames.
struct PushBenchOptions
{
    std::string runtimeDir; // where Vantor's link looks for the memory file
    sockaddr_in address{};
    sockaddr_in webAddress{}; // the dashboard's WebSocket; port 0: not measured
    pid_t pid = 0;
    std::vector<int> subscribers{1, 20, 100, 200};
    double seconds = 3.0;
    // The step's window is also cut into this many rounds, whose p99s are
    // reported: their median and their range.
    int rounds = 1;
    int clientThreads = 1; // threads reading the subscribers' sockets
};

// Prints the table; false when a step could not be measured.
bool runPushBench(const PushBenchOptions& options);
