#include "protocol/Request.h"

#include "protocol/CommandCode.h"

std::string utf8Bytes(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

namespace {
// The request, with the payload's text asked of text() only by a command
// that reads it, once.
template<typename Text>
Request fromPayload(int command, int clientId, const Text& text)
{
    Request request;
    request.command = command;
    request.clientId = clientId;
    switch (static_cast<CommandCode>(command)) {
    case CommandCode::ClientName:
    case CommandCode::GetSession:
        request.text = text();
        break;
    case CommandCode::ChatMacro:
    case CommandCode::KeyPress:
        request.number = text().toInt(nullptr, 10);
        break;
    case CommandCode::GetValues:
        request.names = request::parseNames(utf8Bytes(text()));
        break;
    case CommandCode::Subscribe:
        request.subscription = request::parseSubscribe(utf8Bytes(text()));
        break;
    case CommandCode::SubscribeRace:
        request.subscription = request::parseRaceSubscribe(utf8Bytes(text()));
        break;
    case CommandCode::PitCommand:
        request.simulatorCommand = siminput::parsePitCommand(utf8Bytes(text()));
        break;
    case CommandCode::RawBroadcast:
        request.simulatorCommand = siminput::parseRawBroadcast(utf8Bytes(text()));
        break;
    default:
        break;
    }
    return request;
}
} // namespace

Request requestFromText(int command, int clientId, const QString& payload)
{
    return fromPayload(command, clientId, [&payload] { return payload; });
}

Request requestFromUtf8(int command, int clientId, std::string_view payload)
{
    // Through the text, as the payload always went: bytes that are no
    // UTF-8 are read as the text has them.
    return fromPayload(command, clientId, [payload] {
        return QString::fromUtf8(payload.data(), static_cast<int>(payload.size()));
    });
}
