/*
 * Splits a listener list into contiguous shares and runs them in the caller and in helper threads
 * that sleep between rounds. callAll() describes a round under the mutex, wakes the helpers, calls
 * share 0 itself and waits until the helpers it counted have finished. The mutex is not held while
 * listeners run.
 */
#include "feed/ListenerFanOut.h"

#include <algorithm>

namespace {
// Below this many listeners per thread, waking a helper costs more than
// it saves.
constexpr std::size_t MinPerShare = 8;
constexpr int MaxHelpers = 7;
} // namespace

ListenerFanOut::ListenerFanOut(int helpers)
{
    for (int i = 0; i < helpers; ++i)
        threads.emplace_back([this, i] { runHelper(static_cast<std::size_t>(i)); });
}

ListenerFanOut::~ListenerFanOut()
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        stopping = true;
    }
    roundStarted.notify_all();
    for (std::thread& thread : threads)
        thread.join();
}

int ListenerFanOut::helpersForThisMachine()
{
    const int cores = static_cast<int>(std::thread::hardware_concurrency());
    // 8 cores give 3 helpers, 16 or more give 7; 2 cores, or an unknown count reported as 0, give
    // none.
    return std::clamp(cores / 2 - 1, 0, MaxHelpers);
}

void ListenerFanOut::callShare(const Listeners& listeners, std::size_t share, std::size_t shares)
{
    // Each share ends where the next begins, so none is skipped or called twice: 25 listeners in 3
    // shares split at 8 and 16.
    const std::size_t begin = listeners.size() * share / shares;
    const std::size_t end = listeners.size() * (share + 1) / shares;
    for (std::size_t i = begin; i < end; ++i)
        listeners[i].second();
}

void ListenerFanOut::callAll(const Listeners& listeners)
{
    // With 3 helpers, 100 listeners use 4 threads, while 15 stay with the caller.
    const std::size_t wanted =
        std::min(threads.size() + 1, std::max<std::size_t>(1, listeners.size() / MinPerShare));
    if (wanted <= 1) {
        callShare(listeners, 0, 1);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(mutex);
        current = &listeners;
        shares = wanted;
        pending = wanted - 1;
        ++round;
    }
    roundStarted.notify_all();
    callShare(listeners, 0, wanted);
    std::unique_lock<std::mutex> lock(mutex);
    // The helpers read the caller's list by reference, so it must outlive their calls.
    roundDone.wait(lock, [this] { return pending == 0; });
    current = nullptr;
}

void ListenerFanOut::runHelper(std::size_t index)
{
    std::uint64_t seen = 0;
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
        roundStarted.wait(lock, [&] { return stopping || round != seen; });
        if (stopping)
            return;
        seen = round;
        const std::size_t share = index + 1; // share 0 is the caller's
        // Helpers beyond the shares are not counted in pending and must not decrement it.
        if (share >= shares)
            continue; // not needed this round
        const Listeners& listeners = *current;
        const std::size_t count = shares;
        lock.unlock();
        callShare(listeners, share, count);
        lock.lock();
        if (--pending == 0)
            roundDone.notify_one();
    }
}
