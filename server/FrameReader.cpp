#include "server/FrameReader.h"

#include "protocol/ServerLog.h"
#include "server/FrameInput.h"
#include "server/ProtocolMessage.h"

#include <QElapsedTimer>
#include <QThread>

#include <cstring>

namespace {
// Long waits are cut into slices so that a stop request is seen quickly.
constexpr int WaitSliceMs = 50;
// How much of the buffered input the hunt for a header looks at in one go.
constexpr qint64 HuntWindow = 64 * 1024;

// The body length a header announces, or 0 when the bytes (HeaderSize of
// them, from the "@") are no header.
int headerLength(const char* bytes)
{
    if (bytes[7] != ';')
        return 0;
    return QByteArray::fromRawData(bytes + 1, 6).toInt();
}
} // namespace

qint64 FrameReader::firstCandidate(const FrameInput& socket)
{
    // The first "@" that opens a header, or that has too few bytes behind
    // it in the window to tell; the window's size when there is none.
    const QByteArray window = socket.peek(qMin(socket.bytesAvailable(), HuntWindow));
    const char* const begin = window.constData();
    const char* const end = begin + window.size();
    for (const char* at = begin; at < end;) {
        if (end - at < ProtocolMessage::HeaderSize || headerLength(at) > 0)
            return at - begin;
        at = static_cast<const char*>(std::memchr(at + 1, '@', static_cast<std::size_t>(end - at - 1)));
        if (!at)
            break;
    }
    return window.size();
}

FrameReader::FrameReader(Options options, Report report, StopRequested stopRequested)
    : opts(options), report(std::move(report)), stopRequested(std::move(stopRequested))
{
}

bool FrameReader::holdsFrameStart(const FrameInput& socket)
{
    return socket.indexOf('@') >= 0;
}

QByteArray FrameReader::readFrame(FrameInput& socket)
{
    // Header hunt.
    QByteArray frame;
    int length = 0;
    for (;;) {
        // Neither the search nor the skips copy the buffer, and the "@"s
        // that cannot open a header are passed over in one look at a
        // window of bytes: junk costs the same per byte whatever it holds
        // (also a run of "@").
        const qint64 start = socket.indexOf('@');
        if (start < 0) {
            socket.skip(socket.bytesAvailable());
            reportHeaderNotFound();
            return {};
        }
        socket.skip(start);
        const qint64 candidate = firstCandidate(socket);
        socket.skip(candidate);
        if (socket.bytesAvailable() == 0 || socket.indexOf('@') != 0)
            continue; // the window held no candidate

        // A header may come in pieces (a button box may write a few bytes at
        // a time): wait for the rest of it as for a body.
        while (socket.bytesAvailable() < ProtocolMessage::HeaderSize) {
            if (!waitForMore(socket))
                return giveUpHeader(socket);
        }

        const QByteArray header = socket.peek(ProtocolMessage::HeaderSize);
        length = headerLength(header.constData());
        if (length > 0) {
            // A frame that is buffered whole is taken in one read.
            if (socket.bytesAvailable() >= ProtocolMessage::HeaderSize + length)
                return socket.read(ProtocolMessage::HeaderSize + length);
            socket.skip(ProtocolMessage::HeaderSize);
            frame = header;
            break;
        }
        // Not a header: give up only its "@", so that a frame starting
        // among the following bytes is still found.
        socket.skip(1);
    }

    // Body.
    int received = 0;
    for (int pass = 0; pass < opts.maxPasses; ++pass) {
        const qint64 available = socket.bytesAvailable();
        if (available > 0 && received < length) {
            const QByteArray piece = socket.read(qMin<qint64>(available, length - received));
            frame += piece;
            received += piece.size();
        }
        if (received == length)
            return frame;
        if (!waitForMore(socket)) {
            dropConnection(socket);
            return {};
        }
        if (opts.pauseMs > 0)
            QThread::msleep(static_cast<unsigned long>(opts.pauseMs));
    }

    // Still incomplete after every pass: the rest of the stream cannot be
    // trusted to start at a frame, so the connection ends here.
    qCDebug(vantorServer) << "Frame still incomplete after" << opts.maxPasses << "pieces; closing";
    dropConnection(socket);
    return {};
}

bool FrameReader::waitForMore(FrameInput& socket) const
{
    QElapsedTimer waited;
    waited.start();
    while (!stopping()) {
        const qint64 left = opts.waitMs - waited.elapsed();
        if (left <= 0)
            return false;
        if (socket.waitForReadyRead(static_cast<int>(qMin<qint64>(left, WaitSliceMs))))
            return true;
        if (!socket.isConnected())
            return false;
    }
    return false;
}

QByteArray FrameReader::giveUpHeader(FrameInput& socket) const
{
    // An "@" whose header never completed is junk like any other: the bytes
    // go, the client stays connected and may send a good request next.
    if (stopping() || !socket.isConnected())
        return {};
    socket.skip(socket.bytesAvailable());
    reportHeaderNotFound();
    return {};
}

void FrameReader::reportHeaderNotFound() const
{
    if (report)
        report(QStringLiteral("Client: Header not found."), 0);
}

void FrameReader::dropConnection(FrameInput& socket) const
{
    // On a stop the owner closes the socket itself, without the usual
    // disconnection path.
    if (!stopping())
        socket.disconnectFromHost();
}
