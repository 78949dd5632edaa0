/*
 * Renders a typed reply as the payload bytes of a TCP frame. tcpAnswer() turns the text into a
 * request, lets the core handle it and passes the result to tcpPayload(), which chooses the
 * wording by the reply's kind. Errors take a further step through errorText(), where the command
 * decides between JSON, an "ERROR: " prefix and the bare reason.
 */
#include "server/TcpReply.h"

#include "protocol/CommandCode.h"
#include "protocol/JsonText.h"
#include "protocol/RequestCore.h"

namespace {
QByteArray bytes(const std::string& text)
{
    return QByteArray(text.data(), static_cast<int>(text.size()));
}

QByteArray errorText(int command, const std::string& reason)
{
    if (repliesInJson(command))
        return bytes(json::error(reason));
    if (command == code(CommandCode::PitCommand) || command == code(CommandCode::RawBroadcast))
        return QByteArrayLiteral("ERROR: ") + bytes(reason);
    // The older codes' one-line answers: "NO DATA", "iRacing not found".
    return bytes(reason);
}
} // namespace

std::optional<QByteArray> tcpPayload(int command, Reply reply)
{
    switch (reply.kind) {
    case Reply::Kind::Silent:
        return std::nullopt;
    case Reply::Kind::Refused:
        return QByteArrayLiteral("NOT ALLOWED");
    case Reply::Kind::Error:
        return errorText(command, reply.reason);
    case Reply::Kind::Answer:
        break;
    }
    // Texts "a" and "b" become "a|b". An empty list gives an empty payload, which differs from the
    // silent reply's nullopt.
    if (reply.form == Reply::Form::Texts)
        return reply.texts.join(QLatin1Char('|')).toUtf8();
    return std::move(reply.body);
}

std::optional<QByteArray> tcpAnswer(RequestCore& core, int command, int clientId,
                                    const QString& payload)
{
    return tcpPayload(command, core.handle(requestFromText(command, clientId, payload)));
}
