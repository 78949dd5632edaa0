// The application layer of the client protocol: VantorServerThread's
// handling of one parsed request, in the connection's thread.

#include "server/AutoChatTexts.h"
#include "server/CommandCode.h"
#include "server/ProtocolMessage.h"
#include "server/SharedSnapshot.h"
#include "server/VantorServerThread.h"

#include "app/AppSettings.h"

#include <limits>

namespace {
// The request's payload without the frame's closing ";".
QString argument(const ProtocolMessage& msg)
{
    QString text = msg.payload;
    text.chop(1);
    return text;
}

// A decimal argument; a text that is no number reads as 0.
int numberArgument(const ProtocolMessage& msg)
{
    return argument(msg).toInt(nullptr, 10);
}
} // namespace

void VantorServerThread::handleMessage(const ProtocolMessage& msg)
{
    switch (static_cast<CommandCode>(msg.command)) {
    case CommandCode::ClientName:
        clientName = argument(msg);
        emit sigDebugString(QStringLiteral("(Server) - Client Name: %1").arg(clientName), 1);
        return;

    case CommandCode::GetServerName:
        emit sigDebugString(QStringLiteral("(Server) - Get Server name: %1").arg("Vantor"), 0);
        reply(msg, QStringLiteral("vantor"));
        return;

    case CommandCode::GetClientId:
        emit sigDebugString(QStringLiteral("(Server) - Get Client ID: %1").arg(socketDescriptor),
                            0);
        reply(msg, QString::number(socketDescriptor));
        return;

    case CommandCode::GetAutoChatTexts:
        reply(msg, autoChatReply(settings.iracingDocument()));
        return;

    case CommandCode::ChatMacro: {
        // The wire counts the macros from 1, the signal from 0.
        const int number = numberArgument(msg);
        emit sigButtonChatClicked(number == std::numeric_limits<int>::min() ? -1 : number - 1);
        reply(msg, QStringLiteral("Button ok"));
        return;
    }

    case CommandCode::GetTelemetry:
    case CommandCode::GetSessionInfo: {
        if (!snapshot) {
            reply(msg, QStringLiteral("NO DATA"));
            return;
        }
        // Copied under the lock, serialised outside it.
        const SimSnapshot copy = snapshot->copy();
        reply(msg, jsonReplyText(msg.command == static_cast<int>(CommandCode::GetTelemetry)
                                     ? copy.telemetryJson()
                                     : copy.sessionInfoJson()));
        return;
    }

    case CommandCode::KeyPress:
        emit sigKeyboardKey(numberArgument(msg));
        reply(msg, QStringLiteral("KEY OK"));
        return;

    default:
        break;
    }
    // Any other code, 204 included, is dropped without a word.
}

void VantorServerThread::reply(const ProtocolMessage& request, const QString& payload)
{
    // The reply echoes the request's command and client id.
    const ProtocolMessage answer(request.command, request.clientId, payload);
    if (answer.bytes.isEmpty()) {
        emit sigDebugString(QStringLiteral("(Server) - Reply to command %1 not sent: client id %2 "
                                           "or its %3 payload bytes do not fit a frame")
                                .arg(request.command)
                                .arg(request.clientId)
                                .arg(payload.toUtf8().size()),
                            0);
        return;
    }
    writeFrame(answer.bytes);
}
