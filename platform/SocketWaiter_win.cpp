#include "platform/SocketWaiter.h"

#include "platform/Socket.h"

#include <winsock2.h>
#include <windows.h>

namespace platform {

namespace {
HANDLE handleOf(std::intptr_t value)
{
    return reinterpret_cast<HANDLE>(value);
}
} // namespace

SocketWaiter::SocketWaiter()
    // Auto-reset: a wait that sees it also clears it.
    : wakeHandle(reinterpret_cast<std::intptr_t>(::CreateEventW(nullptr, FALSE, FALSE, nullptr))),
      socketEvent(reinterpret_cast<std::intptr_t>(::WSACreateEvent()))
{
}

SocketWaiter::~SocketWaiter()
{
    if (handleOf(socketEvent) != WSA_INVALID_EVENT)
        ::WSACloseEvent(handleOf(socketEvent));
    if (wakeHandle != 0)
        ::CloseHandle(handleOf(wakeHandle));
}

bool SocketWaiter::attach(std::intptr_t socketDescriptor)
{
    if (wakeHandle == 0 || handleOf(socketEvent) == WSA_INVALID_EVENT)
        return false;
    // Replaces whatever selection the socket inherited from the listener.
    if (::WSAEventSelect(static_cast<SOCKET>(socketDescriptor), handleOf(socketEvent),
                         FD_READ | FD_WRITE | FD_CLOSE) != 0)
        return false;
    std::lock_guard<std::mutex> lock(socketLock);
    socket = socketDescriptor;
    return true;
}

void SocketWaiter::detach()
{
    std::lock_guard<std::mutex> lock(socketLock);
    if (socket != -1)
        ::WSAEventSelect(static_cast<SOCKET>(socket), nullptr, 0);
    socket = -1;
}

void SocketWaiter::stop()
{
    stopping = true;
    wake();
}

std::ptrdiff_t SocketWaiter::receive(char* data, std::size_t size)
{
    // The event selection made the socket non-blocking: wait, then take.
    for (;;) {
        const Ready ready = wait(true, false, -1);
        if (ready.input)
            return receiveNow(socket, data, size);
        if (ready.woken || stopping)
            return ReceiveNothing;
    }
}

SocketWaiter::Ready SocketWaiter::wait(bool wantInput, bool wantOutput, int timeoutMs)
{
    Ready ready;
    if (stopping) {
        ready.woken = true;
        return ready;
    }
    const HANDLE events[2] = {handleOf(socketEvent), handleOf(wakeHandle)};
    const DWORD result = ::WSAWaitForMultipleEvents(
        2, events, FALSE, timeoutMs < 0 ? WSA_INFINITE : static_cast<DWORD>(timeoutMs), FALSE);
    if (result == WSA_WAIT_FAILED || result == WSA_WAIT_TIMEOUT)
        return ready;
    // Both may be set; each is looked at on its own.
    WSANETWORKEVENTS network{};
    if (::WSAEnumNetworkEvents(static_cast<SOCKET>(socket), handleOf(socketEvent), &network) == 0) {
        const bool closed = (network.lNetworkEvents & FD_CLOSE) != 0;
        ready.input = (network.lNetworkEvents & FD_READ) != 0 || closed;
        ready.output = (network.lNetworkEvents & FD_WRITE) != 0 || closed;
    }
    // Reported as they came, whatever was asked: FD_READ and FD_WRITE come
    // once per arrival, so the caller keeps what it cannot use now.
    (void)wantInput;
    (void)wantOutput;
    // A wait that returned for the wake-up event has reset it already; one
    // that returned for the socket has not, and this resets it.
    ready.woken = result == WSA_WAIT_EVENT_0 + 1 ||
                  ::WaitForSingleObject(handleOf(wakeHandle), 0) == WAIT_OBJECT_0 || stopping;
    return ready;
}

void SocketWaiter::wake()
{
    ::SetEvent(handleOf(wakeHandle));
}

} // namespace platform
