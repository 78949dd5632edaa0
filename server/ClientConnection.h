#pragma once

#include "server/ByteQueue.h"
#include "server/FrameInput.h"

#include <QHostAddress>
#include <cstdint>
#include <functional>
#include <string_view>

namespace platform {
class SocketWaiter;
}

// One accepted client connection, served by the thread that owns it with
// plain socket calls: a wait wakes for input, for room to send what is
// queued, or for a wake-up from another thread (a push, a stop), and every
// wake-up costs one wait and one receive or send, nothing else. The
// descriptor is closed with the object.
class ClientConnection : public FrameInput
{
public:
    using StopRequested = std::function<bool()>;

    // The waiter outlives the connection; its wake() may be called from any
    // thread at any time.
    ClientConnection(std::intptr_t descriptor, platform::SocketWaiter& waiter,
                     StopRequested stopRequested);
    ~ClientConnection() override;
    ClientConnection(const ClientConnection&) = delete;
    ClientConnection& operator=(const ClientConnection&) = delete;

    // Takes the descriptor over; false when it is not a socket that can be
    // served.
    bool open();
    QHostAddress peerAddress() const;

    // Waits without limit until input comes (buffered here), a wake-up, or
    // the end of the connection; sends queued output as room comes. Without
    // wakeWanted and with nothing queued it may block in the receive itself
    // (one call less per request), which only the waiter's stop() cuts short.
    void waitForEvent(bool wakeWanted);
    // Whether input came since the last call.
    bool takeNewInput();
    // Whether the waiter was woken since the last call.
    bool takeWake();

    // Queues frame behind what is queued and waits up to waitMs for all of
    // it to go out. What is left then goes when the socket has room.
    void writeFrame(std::string_view frame, int waitMs);
    // Sends what goes at once and queues the rest, without waiting. Only
    // what the socket does not take is copied.
    void writeLater(std::string_view frame);
    void writeFrame(const QByteArray& frame, int waitMs) { writeFrame(view(frame), waitMs); }
    void writeLater(const QByteArray& frame) { writeLater(view(frame)); }
    qint64 bytesToWrite() const;
    // What the peer has not taken yet: the queue here and, where the system
    // tells, what its buffer holds unacknowledged. Where it does not tell,
    // fixSendBuffer() bounds the part not counted.
    qint64 backlog() const;
    // A fixed system send buffer of SubscriberSendBuffer bytes from now on:
    // a buffer that grows by itself would hold seconds of old samples for a
    // peer on a slow link before this side saw any backlog.
    void fixSendBuffer();
    static constexpr int SubscriberSendBuffer = 32 * 1024;

    // The buffered input, in place: valid until the next receive or skip.
    std::string_view buffered() const { return {input.data(), input.size()}; }

    // FrameInput
    qint64 bytesAvailable() const override;
    QByteArray peek(qint64 maxSize) const override;
    qint64 indexOf(char c) const override;
    void skip(qint64 size) override;
    QByteArray read(qint64 maxSize) override;
    bool waitForReadyRead(int msecs) override;
    bool isConnected() const override;
    void disconnectFromHost() override;

private:
    static std::string_view view(const QByteArray& bytes)
    {
        return {bytes.constData(), static_cast<std::size_t>(bytes.size())};
    }
    // One wait, and whatever it allows: receiving, sending, noting a wake-up.
    // True when input was buffered.
    bool waitOnce(bool wantInput, int timeoutMs);
    bool receive();
    // Buffers what a receive took; true when it took bytes.
    bool takeReceived(std::ptrdiff_t got);
    void flush();
    bool stopping() const { return stopRequested && stopRequested(); }

    const std::intptr_t descriptor;
    platform::SocketWaiter& waiter;
    StopRequested stopRequested;
    bool opened = false;
    bool ended = false;        // the peer closed, an error, or disconnectFromHost()
    bool inputWaiting = false; // the waiter reported input not yet received
    bool newInput = false;
    bool woken = false;
    ByteQueue input;
    ByteQueue unsent;
};
