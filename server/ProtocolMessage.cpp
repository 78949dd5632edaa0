#include "server/ProtocolMessage.h"

namespace {
// Zero-padded on the left to width; a wider number is written in full.
QByteArray digits(qint64 value, int width)
{
    return QByteArray::number(value).rightJustified(width, '0');
}
} // namespace

ProtocolMessage::ProtocolMessage(int command, int clientId, const QString& payload)
    : bytes(encode(command, clientId, payload.toUtf8())), command(command), clientId(clientId),
      payload(payload)
{
}

QByteArray ProtocolMessage::encode(int command, int clientId, const QByteArray& utf8Payload)
{
    if (command < 0 || command > MaxCommand || clientId < 0 || clientId > MaxClientId)
        return {};
    const int bodySize = 3 + 1 + 6 + 1 + utf8Payload.size() + 1;
    if (bodySize > MaxBodyLength)
        return {};

    // The payload goes in verbatim: nothing in it is read as a place marker.
    QByteArray frame;
    frame.reserve(HeaderSize + bodySize);
    frame += '@' + digits(bodySize, 6) + ';' + digits(command, 3) + ';' + digits(clientId, 6) + ';';
    frame += utf8Payload;
    frame += ';';
    return frame;
}

bool ProtocolMessage::parse(const QByteArray& frame)
{
    if (frame.size() < MinimumFrameSize || frame.at(0) != '@')
        return false;

    // Fields that are no number read as 0, as QByteArray::toInt gives them.
    length = frame.mid(1, 6).toInt();
    command = frame.mid(8, 3).toInt();
    clientId = frame.mid(12, 6).toInt();
    payload = QString::fromUtf8(frame.mid(MinimumFrameSize));
    return true;
}
