#include "server/ClientConnection.h"

#include "platform/Socket.h"
#include "platform/SocketWaiter.h"

#include <QElapsedTimer>
#include <algorithm>
#include <cstring>

namespace {
// What one receive takes at most; a request is a few dozen bytes.
constexpr std::size_t ReceiveChunk = 16 * 1024;
} // namespace

ClientConnection::ClientConnection(std::intptr_t descriptor, platform::SocketWaiter& waiter,
                                   StopRequested stopRequested)
    : descriptor(descriptor), waiter(waiter), stopRequested(std::move(stopRequested))
{
}

ClientConnection::~ClientConnection()
{
    // Also a descriptor that could not be served (no eventfd left for the
    // waiter): it was handed over to this object, and would leak otherwise.
    if (opened)
        waiter.detach();
    if (descriptor >= 0)
        platform::closeSocket(descriptor);
}

bool ClientConnection::open()
{
    opened = platform::isSocket(descriptor) && waiter.attach(descriptor);
    // A push may follow a reply or a push within a millisecond: neither
    // waits for the client's acknowledgement of the one before.
    if (opened)
        platform::sendWithoutDelay(descriptor);
    return opened;
}

QHostAddress ClientConnection::peerAddress() const
{
    return QHostAddress(QString::fromStdString(platform::peerAddress(descriptor)));
}

void ClientConnection::waitForEvent(bool wakeWanted)
{
    // Input the waiter told of earlier is taken before waiting again.
    if (inputWaiting) {
        receive();
        return;
    }
    if (wakeWanted || !unsent.empty() || ended) {
        waitOnce(true, -1);
        return;
    }
    takeReceived(waiter.receive(input.space(ReceiveChunk), ReceiveChunk));
}

bool ClientConnection::takeNewInput()
{
    return std::exchange(newInput, false);
}

bool ClientConnection::takeWake()
{
    return std::exchange(woken, false);
}

bool ClientConnection::waitOnce(bool wantInput, int timeoutMs)
{
    if (ended)
        return false;
    const platform::SocketWaiter::Ready ready =
        waiter.wait(wantInput, !unsent.empty(), timeoutMs);
    woken = woken || ready.woken;
    // Input first: what the peer sent before it went away is kept even when
    // the send below finds the connection gone.
    bool received = false;
    if (ready.input) {
        inputWaiting = true;
        received = wantInput && receive();
    }
    if (ready.output)
        flush();
    return received;
}

bool ClientConnection::receive()
{
    inputWaiting = false;
    if (ended)
        return false;
    return takeReceived(platform::receiveNow(descriptor, input.space(ReceiveChunk), ReceiveChunk));
}

bool ClientConnection::takeReceived(std::ptrdiff_t got)
{
    if (got == platform::ReceiveClosed || got == platform::ReceiveFailed) {
        ended = true;
        return false;
    }
    if (got == platform::ReceiveNothing)
        return false;
    input.commit(static_cast<std::size_t>(got));
    newInput = true;
    return true;
}

void ClientConnection::flush()
{
    while (!ended && !unsent.empty()) {
        const std::ptrdiff_t sent = platform::sendNow(descriptor, unsent.data(), unsent.size());
        if (sent < 0) {
            // The peer is gone; what it did not take goes with it.
            ended = true;
            unsent.consume(unsent.size());
            return;
        }
        if (sent == 0)
            return; // full; the next wait asks for room
        unsent.consume(static_cast<std::size_t>(sent));
    }
}

void ClientConnection::writeLater(std::string_view frame)
{
    if (ended)
        return;
    std::size_t sent = 0;
    if (unsent.empty()) {
        const std::ptrdiff_t taken = platform::sendNow(descriptor, frame.data(), frame.size());
        if (taken < 0) {
            ended = true;
            return;
        }
        sent = static_cast<std::size_t>(taken);
    }
    unsent.append(frame.data() + sent, frame.size() - sent);
    flush();
}

void ClientConnection::writeFrame(std::string_view frame, int waitMs)
{
    writeLater(frame);
    if (unsent.empty())
        return;
    QElapsedTimer waited;
    waited.start();
    while (!unsent.empty() && !ended && !stopping()) {
        const qint64 left = waitMs - waited.elapsed();
        if (left <= 0)
            break;
        // Input is left for later: a client that sends and does not read
        // must not fill this side's memory while its replies wait. A stop
        // ends the wait through the waiter, so it needs no slicing.
        waitOnce(false, static_cast<int>(left));
    }
}

qint64 ClientConnection::bytesToWrite() const
{
    return static_cast<qint64>(unsent.size());
}

qint64 ClientConnection::backlog() const
{
    const std::int64_t held = platform::unacknowledgedBytes(descriptor);
    return static_cast<qint64>(unsent.size()) + std::max<std::int64_t>(held, 0);
}

void ClientConnection::fixSendBuffer()
{
    if (opened)
        platform::fixSendBuffer(descriptor, SubscriberSendBuffer);
}

qint64 ClientConnection::bytesAvailable() const
{
    return static_cast<qint64>(input.size());
}

QByteArray ClientConnection::peek(qint64 maxSize) const
{
    const qint64 size = std::clamp<qint64>(maxSize, 0, bytesAvailable());
    return QByteArray(input.data(), static_cast<int>(size));
}

qint64 ClientConnection::indexOf(char c) const
{
    if (input.empty())
        return -1;
    const void* found = std::memchr(input.data(), c, input.size());
    return found ? static_cast<const char*>(found) - input.data() : -1;
}

void ClientConnection::skip(qint64 size)
{
    input.consume(static_cast<std::size_t>(std::clamp<qint64>(size, 0, bytesAvailable())));
}

QByteArray ClientConnection::read(qint64 maxSize)
{
    QByteArray taken = peek(maxSize);
    input.consume(static_cast<std::size_t>(taken.size()));
    return taken;
}

bool ClientConnection::waitForReadyRead(int msecs)
{
    if (inputWaiting)
        return receive();
    return waitOnce(true, msecs);
}

bool ClientConnection::isConnected() const
{
    return opened && !ended;
}

void ClientConnection::disconnectFromHost()
{
    // What could not go at once is dropped with the connection.
    flush();
    if (opened)
        platform::shutdownSocket(descriptor);
    ended = true;
}
