#include "protocol/Request.h"

#include "protocol/CommandCode.h"

std::string utf8Bytes(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

Request requestFromText(int command, int clientId, const QString& payload)
{
    Request request;
    request.command = command;
    request.clientId = clientId;
    switch (static_cast<CommandCode>(command)) {
    case CommandCode::ClientName:
    case CommandCode::GetSession:
        request.text = payload;
        break;
    case CommandCode::ChatMacro:
    case CommandCode::KeyPress:
        request.number = payload.toInt(nullptr, 10);
        break;
    case CommandCode::GetValues:
        request.names = request::parseNames(utf8Bytes(payload));
        break;
    case CommandCode::Subscribe:
        request.subscription = request::parseSubscribe(utf8Bytes(payload));
        break;
    case CommandCode::SubscribeRace:
        request.subscription = request::parseRaceSubscribe(utf8Bytes(payload));
        break;
    case CommandCode::PitCommand:
        request.simulatorCommand = siminput::parsePitCommand(utf8Bytes(payload));
        break;
    case CommandCode::RawBroadcast:
        request.simulatorCommand = siminput::parseRawBroadcast(utf8Bytes(payload));
        break;
    default:
        break;
    }
    return request;
}
