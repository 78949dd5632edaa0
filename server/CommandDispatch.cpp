// The application layer of the client protocol: VantorServerThread's
// handling of one parsed request, in the connection's thread.

#include "server/AutoChatTexts.h"
#include "server/CommandCode.h"
#include "server/InputGate.h"
#include "server/ProtocolMessage.h"
#include "server/SharedSnapshot.h"
#include "server/VantorServerThread.h"

#include "app/AppSettings.h"
#include "siminput/SimulatorCommand.h"

#include <limits>

namespace {
// The request's payload without the frame's closing ";".
QString argument(const ProtocolMessage& msg)
{
    QString text = msg.payload;
    text.chop(1);
    return text;
}

// The reply to a pit or raw broadcast command: its OK text, or why it is none.
QString commandReply(const siminput::CommandParse& parse, const char* okText)
{
    if (!parse.command)
        return QStringLiteral("ERROR: ") + QString::fromStdString(parse.error);
    return QLatin1String(okText);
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
        if (!inputAllowed(msg))
            return;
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
        if (!inputAllowed(msg))
            return;
        emit sigKeyboardKey(numberArgument(msg));
        reply(msg, QStringLiteral("KEY OK"));
        return;

    case CommandCode::PitCommand:
    case CommandCode::RawBroadcast: {
        if (!inputAllowed(msg))
            return;
        const bool pit = msg.command == static_cast<int>(CommandCode::PitCommand);
        const std::string text = argument(msg).toStdString();
        const siminput::CommandParse parse =
            pit ? siminput::parsePitCommand(text) : siminput::parseRawBroadcast(text);
        if (parse.command)
            emit sigSimulatorCommand(parse.command->kind, parse.command->arg1,
                                     parse.command->arg2);
        reply(msg, commandReply(parse, pit ? "PIT OK" : "BROADCAST OK"));
        return;
    }
    }
    // Any other code, 204 included, is dropped without a word.
}

bool VantorServerThread::inputAllowed(const ProtocolMessage& request)
{
    if (!inputGate)
        return true;
    const auto report = [this](const QString& line, int level) { emit sigDebugString(line, level); };
    const QHostAddress peer = socket->peerAddress();
    if (inputGate->allows(peer, report))
        return true;
    if (!refusalLogged) {
        refusalLogged = true;
        report(QStringLiteral("(Server) - Input from %1 refused")
                   .arg(InputPolicy::plain(peer).toString()),
               0);
    }
    reply(request, QStringLiteral("NOT ALLOWED"));
    return false;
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
