#pragma once

#include "bench/soak/SoakClient.h"

#include <atomic>
#include <thread>
#include <vector>

// The soak's clients, one thread each, all running until one deadline.
class ClientCrowd
{
public:
    ~ClientCrowd() { join(); }

    // longStalls: how many of the clients first stall past the read limit.
    void start(const sockaddr_in& address, int count, std::int64_t deadline, bool checkPayloads,
               int longStalls, std::uint32_t seed, SoakLedger& ledger);
    bool finished() const { return running == 0; }
    void join();

private:
    std::vector<std::thread> threads;
    std::atomic<int> running{0};
};
