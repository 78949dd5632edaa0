#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>

namespace platform {

// Waits for one connected socket to have input or room for output, or for a
// wake-up from another thread, whichever comes first: the one blocking call
// of a connection's thread. Windows: the socket's network events and a
// wake-up event (WSAEventSelect, WSAWaitForMultipleEvents); elsewhere poll()
// on the socket and an eventfd.
class SocketWaiter
{
public:
    struct Ready
    {
        bool input = false;  // something to receive, or the peer's end
        bool output = false; // room to send, or an error that a send reports
        bool woken = false;  // wake() was called since the last wait
    };

    // The wake-up exists from here on, so wake() is safe before attach().
    SocketWaiter();
    ~SocketWaiter();
    SocketWaiter(const SocketWaiter&) = delete;
    SocketWaiter& operator=(const SocketWaiter&) = delete;

    // Watches this socket from now on (Windows: also makes it non-blocking).
    // False when it cannot be watched.
    bool attach(std::intptr_t socket);

    // Waits at most timeoutMs (negative: without limit) for what is asked or
    // a wake-up. On Windows input is reported once per arrival: a caller that
    // does not receive when told must remember it.
    Ready wait(bool wantInput, bool wantOutput, int timeoutMs);

    // Waits without limit for input and takes up to size bytes of it: what
    // platform::receiveNow returns. POSIX: one blocking recv(), which only
    // stop() cuts short; Windows: wait() and a receive, ReceiveNothing when
    // woken.
    std::ptrdiff_t receive(char* data, std::size_t size);

    // From any thread: the current or next wait returns with woken set.
    // Wake-ups before a wait count once.
    void wake();

    // From any thread, for good: every wait and receive returns at once
    // (POSIX: the socket's receiving side is shut for that).
    void stop();
    bool stopped() const { return stopping.load(); }

    // Before the socket is closed: stop() no longer touches it.
    void detach();

private:
    std::mutex socketLock; // the socket against stop() from another thread
    std::atomic<bool> stopping{false};
    std::intptr_t socket = -1;
    std::intptr_t wakeHandle = -1;   // eventfd, or the wake-up event
    std::intptr_t socketEvent = -1;  // Windows: the socket's network event
};

} // namespace platform
