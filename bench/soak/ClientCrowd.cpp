/*
 * Runs each soak client on a thread of its own; the shared ledger is captured by reference, so it
 * must outlive join().
 */
#include "bench/soak/ClientCrowd.h"

void ClientCrowd::start(const sockaddr_in& address, int count, std::int64_t deadline,
                        bool checkPayloads, int longStalls, std::uint32_t seed, SoakLedger& ledger)
{
    // Set to the full count first, or an early client's decrement could make finished() true too
    // soon.
    running = count;
    for (int i = 0; i < count; ++i) {
        SoakClient::Config config;
        config.address = address;
        config.deadline = deadline;
        config.checkPayloads = checkPayloads;
        config.longStall = i < longStalls;
        config.seed = seed * 7919u + static_cast<std::uint32_t>(i);
        config.index = i;
        threads.emplace_back([this, config, &ledger] {
            SoakClient(config, ledger).run();
            --running;
        });
    }
}

void ClientCrowd::join()
{
    for (std::thread& t : threads)
        t.join();
    threads.clear();
}
