// The application layer of the client protocol as the TCP connection sees
// it: each parsed request goes to the connection's RequestCore, whose reply
// is framed with the request's command and client id.

#include "server/ClientConnection.h"
#include "server/ProtocolMessage.h"
#include "server/TcpReply.h"
#include "server/VantorServerThread.h"

namespace {
// The request's payload without the frame's closing ";".
QString argument(const ProtocolMessage& msg)
{
    QString text = msg.payload;
    text.chop(1);
    return text;
}
} // namespace

void VantorServerThread::handleMessage(const ProtocolMessage& msg)
{
    const std::optional<QByteArray> answer =
        tcpAnswer(*core, msg.command, msg.clientId, argument(msg));
    // Before the reply goes out, so that a client that saw its 213 reply
    // misses no push.
    const bool samples = core->sampleSubscribed();
    const bool races = core->raceSubscribed();
    // The feed and the race service read every sample only while someone
    // wants them all: told of each change, so the first push is not late.
    if (subscribed.exchange(samples) != samples && sources.records)
        sources.records->wantedChanged();
    if (raceSubscribed.exchange(races) != races && sources.race)
        sources.race->wantedChanged();
    if (core->subscribed() && !sendBufferFixed) {
        socket->fixSendBuffer();
        sendBufferFixed = true;
    }
    if (answer)
        reply(msg, *answer);
}

void VantorServerThread::reply(const ProtocolMessage& request, const QByteArray& payload)
{
    // The reply echoes the request's command and client id.
    const QByteArray frame = ProtocolMessage::encode(request.command, request.clientId, payload);
    if (frame.isEmpty()) {
        emit sigDebugString(QStringLiteral("(Server) - Reply to command %1 not sent: client id %2 "
                                           "or its %3 payload bytes do not fit a frame")
                                .arg(request.command)
                                .arg(request.clientId)
                                .arg(payload.size()),
                            0);
        return;
    }
    writeFrame(frame);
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
