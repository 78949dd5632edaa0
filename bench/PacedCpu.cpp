/*
 * Loads a server at a fixed request rate and relates the CPU time it used to the elapsed time. All
 * connections are opened before the first CPU reading, so connecting is not part of the figure.
 * Each client then has a thread and a schedule of its own, and the second reading follows once all
 * threads have joined.
 */
#include "bench/PacedCpu.h"

#include "bench/BlockingClient.h"
#include "bench/ProcessProbe.h"
#include "bench/SocketUtil.h"
#include "protocol/CommandCode.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

double measurePacedCpu(const sockaddr_in& address, pid_t pid, int clients, int hz, double seconds,
                       std::string* error)
{
    std::vector<BlockingClient> connections(static_cast<std::size_t>(clients));
    for (BlockingClient& c : connections) {
        if (!c.connect(address, 3000)) {
            *error = "cannot connect: " + c.lastError();
            return -1;
        }
    }
    std::atomic<bool> ok{true};
    std::mutex errorMutex;
    // Divides by hz, which must therefore be at least 1 even when there are no clients.
    const std::int64_t period = 1'000'000'000 / hz;
    const double cpuBefore = processCpuSeconds(pid);
    const std::int64_t begin = sockutil::nowNs();
    const std::int64_t end = begin + static_cast<std::int64_t>(seconds * 1e9);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < connections.size(); ++i) {
        threads.emplace_back([&, i] {
            BlockingClient& c = connections[i];
            BlockingClient::Reply reply;
            // Spread the clients over the period, as independent clients would be.
            std::int64_t next = begin + period * std::int64_t(i) / std::int64_t(connections.size());
            // At 10 Hz the period is 100 ms, and four clients start at 0, 25, 50 and 75 ms. The
            // due time advances by whole periods, so a late round shortens the next sleep and the
            // average rate holds; a due time already past does not sleep.
            while (ok && next < end) {
                std::this_thread::sleep_for(std::chrono::nanoseconds(next - sockutil::nowNs()));
                if (!c.request(code(CommandCode::GetTelemetry), 1, "", 5000, reply) ||
                    !c.request(code(CommandCode::GetSessionInfo), 1, "", 5000, reply)) {
                    // The exchange lets only the first failing thread write the error; the others
                    // see the flag and end.
                    std::lock_guard<std::mutex> lock(errorMutex);
                    if (ok.exchange(false))
                        *error = c.lastError();
                    return;
                }
                next += period;
            }
        });
    }
    if (clients == 0)
        std::this_thread::sleep_for(std::chrono::nanoseconds(end - begin));
    for (std::thread& t : threads)
        t.join();
    const double wall = double(sockutil::nowNs() - begin) / 1e9;
    const double cpu = processCpuSeconds(pid) - cpuBefore;
    return ok ? 100.0 * cpu / wall : -1;
}
