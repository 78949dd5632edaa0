// The application layer of the client protocol as the TCP connection sees
// it: each parsed request goes to the connection's RequestCore, whose reply
// is framed with the request's command and client id.

#include "server/ClientConnection.h"
#include "server/ProtocolMessage.h"
#include "server/TcpReply.h"
#include "server/VantorServerThread.h"
#include "protocol/Request.h"

void VantorServerThread::handleRequest(const Request& request)
{
    const std::optional<QByteArray> answer =
        tcpPayload(request.command, core->handle(request));
    // Before the reply goes out, so that a client that saw its 213 reply
    // misses no push. Only this thread writes the two flags.
    const bool samples = core->sampleSubscribed();
    const bool races = core->raceSubscribed();
    // The feed and the race service read every sample only while someone
    // wants them all: told of each change, so the first push is not late.
    if (subscribed.load(std::memory_order_relaxed) != samples) {
        subscribed = samples;
        if (sources.records)
            sources.records->wantedChanged();
    }
    if (raceSubscribed.load(std::memory_order_relaxed) != races) {
        raceSubscribed = races;
        if (sources.race)
            sources.race->wantedChanged();
    }
    if (core->subscribed() && !sendBufferFixed) {
        socket->fixSendBuffer();
        sendBufferFixed = true;
    }
    if (answer)
        reply(request.command, request.clientId, *answer);
}

void VantorServerThread::reply(int command, int clientId, const QByteArray& payload)
{
    // The reply echoes the request's command and client id.
    frameBuffer.clear();
    if (!ProtocolMessage::encodeInto(frameBuffer, command, clientId, payload.constData(),
                                     static_cast<std::size_t>(payload.size()))) {
        emit sigDebugString(QStringLiteral("(Server) - Reply to command %1 not sent: client id %2 "
                                           "or its %3 payload bytes do not fit a frame")
                                .arg(command)
                                .arg(clientId)
                                .arg(payload.size()),
                            0);
        return;
    }
    socket->writeFrame(frameBuffer, WriteWaitMs);
}

void VantorServerThread::logLine(const QString& text, int level)
{
    emit sigDebugString(text, level);
}

void VantorServerThread::chatMacro(int index)
{
    emit sigButtonChatClicked(index);
}

void VantorServerThread::keyPress(int key)
{
    emit sigKeyboardKey(key);
}

void VantorServerThread::simulatorCommand(int kind, int arg1, int arg2)
{
    emit sigSimulatorCommand(kind, arg1, arg2);
}
