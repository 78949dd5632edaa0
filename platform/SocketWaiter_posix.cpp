#include "platform/SocketWaiter.h"

#include "platform/Receive_posix.h"
#include "platform/Socket.h"

#include <cstdint>
#include <poll.h>
#include <sys/socket.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace platform {

SocketWaiter::SocketWaiter()
    : wakeHandle(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC))
{
}

SocketWaiter::~SocketWaiter()
{
    if (wakeHandle >= 0)
        ::close(static_cast<int>(wakeHandle));
}

bool SocketWaiter::attach(std::intptr_t socketDescriptor)
{
    if (wakeHandle < 0 || socketDescriptor < 0)
        return false;
    std::lock_guard<std::mutex> lock(socketLock);
    socket = socketDescriptor;
    if (stopping)
        ::shutdown(static_cast<int>(socket), SHUT_RD);
    return true;
}

void SocketWaiter::detach()
{
    std::lock_guard<std::mutex> lock(socketLock);
    socket = -1;
}

void SocketWaiter::stop()
{
    std::lock_guard<std::mutex> lock(socketLock);
    stopping = true;
    // A receive blocked in recv() returns 0 once the reading side is shut.
    if (socket >= 0)
        ::shutdown(static_cast<int>(socket), SHUT_RD);
    wake();
}

std::ptrdiff_t SocketWaiter::receive(char* data, std::size_t size)
{
    // The accepted socket is a blocking one (only single calls are made
    // non-blocking), so this is the same one call a blocking server makes.
    return receiveWithFlags(static_cast<int>(socket), data, size, 0);
}

SocketWaiter::Ready SocketWaiter::wait(bool wantInput, bool wantOutput, int timeoutMs)
{
    Ready ready;
    if (stopping) {
        ready.woken = true;
        return ready;
    }
    pollfd watched[2] = {};
    watched[0].fd = static_cast<int>(socket);
    watched[0].events = static_cast<short>((wantInput ? POLLIN : 0) | (wantOutput ? POLLOUT : 0));
    watched[1].fd = static_cast<int>(wakeHandle);
    watched[1].events = POLLIN;
    // An interrupted wait returns nothing; every caller waits in a loop.
    if (::poll(watched, 2, timeoutMs < 0 ? -1 : timeoutMs) <= 0)
        return ready;
    const short seen = watched[0].revents;
    const bool failed = (seen & (POLLERR | POLLHUP | POLLNVAL)) != 0;
    ready.input = wantInput && ((seen & POLLIN) != 0 || failed);
    ready.output = wantOutput && ((seen & POLLOUT) != 0 || failed);
    if (watched[1].revents & POLLIN) {
        std::uint64_t count = 0;
        ready.woken = ::read(static_cast<int>(wakeHandle), &count, sizeof count) > 0;
    }
    return ready;
}

void SocketWaiter::wake()
{
    const std::uint64_t one = 1;
    // Only fails when the counter is about to overflow: then it is set anyway.
    [[maybe_unused]] const ssize_t written =
        ::write(static_cast<int>(wakeHandle), &one, sizeof one);
}

} // namespace platform
