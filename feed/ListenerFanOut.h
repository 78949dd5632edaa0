#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

// Calls a list of listeners from several threads at once. Each call wakes
// another thread, which costs the caller some microseconds; with a hundred
// subscribers one thread calling them in turn reached the last one
// milliseconds after the first. Shared among the caller and a few helper
// threads, the last call comes a fraction of that after the sample.
//
// Plain C++. The helpers run for the object's whole life (a fixed number,
// so the process's thread count does not change with the load).
class ListenerFanOut
{
public:
    using Listener = std::function<void()>;
    using Listeners = std::vector<std::pair<int, Listener>>;

    // helpers: threads besides the caller; 0 calls everything in the caller.
    explicit ListenerFanOut(int helpers);
    ~ListenerFanOut(); // ends the helpers

    ListenerFanOut(const ListenerFanOut&) = delete;
    ListenerFanOut& operator=(const ListenerFanOut&) = delete;

    // Calls every listener once and returns when all calls have returned.
    // One caller at a time.
    void callAll(const Listeners& listeners);

    // The number of helpers that suits this machine: none on a small one.
    static int helpersForThisMachine();

private:
    void runHelper(std::size_t index);
    static void callShare(const Listeners& listeners, std::size_t share, std::size_t shares);

    std::mutex mutex;
    std::condition_variable roundStarted;
    std::condition_variable roundDone;
    const Listeners* current = nullptr;
    std::size_t shares = 0;  // this round's: the caller's and helpers'
    std::size_t pending = 0; // helpers still calling in this round
    std::uint64_t round = 0;
    bool stopping = false;
    std::vector<std::thread> threads;
};
