#include "server/ProtocolMessage.h"

namespace {
// Zero-padded on the left to width; a wider number is written in full.
// value is never negative here.
void appendDigits(QByteArray& out, qint64 value, int width)
{
    char reversed[20];
    int count = 0;
    do {
        reversed[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value > 0);
    for (int pad = count; pad < width; ++pad)
        out += '0';
    while (count > 0)
        out += reversed[--count];
}

// A field as QByteArray::toInt reads it (0 when it is no number); plain
// digits, as every well-formed frame has, without a copy.
int fieldValue(const QByteArray& frame, int at, int width)
{
    int value = 0;
    for (int i = at; i < at + width; ++i) {
        const char c = frame.at(i);
        if (c < '0' || c > '9')
            return frame.mid(at, width).toInt();
        value = value * 10 + (c - '0');
    }
    return value;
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
    frame += '@';
    appendDigits(frame, bodySize, 6);
    frame += ';';
    appendDigits(frame, command, 3);
    frame += ';';
    appendDigits(frame, clientId, 6);
    frame += ';';
    frame += utf8Payload;
    frame += ';';
    return frame;
}

bool ProtocolMessage::parse(const QByteArray& frame)
{
    if (frame.size() < MinimumFrameSize || frame.at(0) != '@')
        return false;

    // Fields that are no number read as 0, as QByteArray::toInt gives them.
    length = fieldValue(frame, 1, 6);
    command = fieldValue(frame, 8, 3);
    clientId = fieldValue(frame, 12, 6);
    payload = QString::fromUtf8(frame.mid(MinimumFrameSize));
    return true;
}
