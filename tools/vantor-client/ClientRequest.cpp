/*
 * Carries requests over one TCP socket with blocking waits, so it needs no running event loop. A
 * run connects if necessary, writes the request and reads frames until one bears the request's
 * code; further pushes are read the same way from the same connection. Each call first clears the
 * last answer and problem, so the caller must take them before the next call.
 */
#include "tools/vantor-client/ClientRequest.h"

#include "server/FrameInput.h"
#include "server/FrameReader.h"
#include "server/ProtocolMessage.h"

#include <QElapsedTimer>

ClientRequest::ClientRequest(const ClientOptions& options) : options(options) {}

QString ClientRequest::where() const
{
    return QStringLiteral("%1:%2").arg(options.host).arg(options.port);
}

bool ClientRequest::connectToServer()
{
    if (socket.state() == QAbstractSocket::ConnectedState)
        return true;
    // Drops what is left of an earlier connection, since connectToHost needs an unconnected
    // socket.
    socket.abort();
    socket.connectToHost(options.host, options.port);
    if (socket.waitForConnected(options.timeoutMs))
        return true;
    problem =
        QStringLiteral("cannot reach the server at %1: %2").arg(where(), socket.errorString());
    return false;
}

ClientRequest::Outcome ClientRequest::run()
{
    answer.clear();
    problem.clear();
    if (!connectToServer())
        return Outcome::Unreachable;

    const ProtocolMessage request(options.command, options.clientId, options.argument);
    if (request.bytes.isEmpty()) {
        problem = QStringLiteral("the argument is too long for one request");
        return Outcome::Unreachable;
    }
    socket.write(request.bytes);
    QElapsedTimer clock;
    clock.start();
    // write() only fills a buffer. The loop pushes it out, which matters most for a request
    // without an answer, where the process may end right afterwards.
    while (socket.bytesToWrite() > 0 && clock.elapsed() < options.timeoutMs) {
        if (!socket.waitForBytesWritten(options.timeoutMs) &&
            socket.state() != QAbstractSocket::ConnectedState) {
            problem = QStringLiteral("the server at %1 closed the connection").arg(where());
            return Outcome::Closed;
        }
    }
    if (!options.expectsReply)
        return Outcome::Sent;
    return waitForAnswer(options.timeoutMs);
}

ClientRequest::Outcome ClientRequest::nextPush()
{
    answer.clear();
    problem.clear();
    return waitForAnswer(-1);
}

ClientRequest::Outcome ClientRequest::waitForAnswer(int timeoutMs)
{
    FrameReader::Options readerOptions;
    readerOptions.waitMs = options.timeoutMs;
    readerOptions.pauseMs = 0;
    FrameReader reader(readerOptions);

    QElapsedTimer clock;
    clock.start();
    for (;;) {
        // The clock covers the whole wait, so frames for other codes do not renew it: of 5000 ms,
        // 3800 are left after 1200. Without a limit the wait goes in slices of a second and never
        // runs out.
        const qint64 left = timeoutMs < 0 ? 1000 : timeoutMs - clock.elapsed();
        // Bytes that arrived before the server closed are still read; only an empty buffer counts
        // as closed.
        if (socket.state() != QAbstractSocket::ConnectedState && socket.bytesAvailable() == 0) {
            problem = QStringLiteral("the server at %1 closed the connection without answering")
                          .arg(where());
            return Outcome::Closed;
        }
        if (left <= 0) {
            problem = QStringLiteral("no answer from the server at %1 within %2 ms")
                          .arg(where())
                          .arg(timeoutMs);
            return Outcome::NoAnswer;
        }
        if (socket.bytesAvailable() == 0) {
            socket.waitForReadyRead(static_cast<int>(left));
            continue;
        }
        ProtocolMessage reply;
        TcpSocketInput input(socket);
        if (!reply.parse(reader.readFrame(input)) || reply.command != options.command)
            continue; // not the answer to this request
        answer = reply.payload;
        answer.chop(1); // the frame's closing ";"
        return Outcome::Answered;
    }
}
