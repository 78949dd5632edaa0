#include "server/ProtocolMessage.h"

#include <algorithm>

namespace {
// Zero-padded on the left to width; a wider number is written in full.
// value is never negative here.
template<typename Bytes>
void appendDigits(Bytes& out, qint64 value, int width)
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

// The frame's bytes appended to out; false when the values do not fit.
template<typename Bytes>
bool appendFrame(Bytes& out, int command, int clientId, const char* payload, qint64 size)
{
    if (command < 0 || command > ProtocolMessage::MaxCommand || clientId < 0 ||
        clientId > ProtocolMessage::MaxClientId)
        return false;
    const qint64 bodySize = 3 + 1 + 6 + 1 + size + 1;
    if (bodySize > ProtocolMessage::MaxBodyLength)
        return false;

    // The payload goes in verbatim: nothing in it is read as a place marker.
    out.reserve(static_cast<int>(out.size() + ProtocolMessage::HeaderSize + bodySize));
    out += '@';
    appendDigits(out, bodySize, 6);
    out += ';';
    appendDigits(out, command, 3);
    out += ';';
    appendDigits(out, clientId, 6);
    out += ';';
    out.append(payload, static_cast<int>(size));
    out += ';';
    return true;
}

// width digits at bytes, as a number; -1 when one of them is no digit.
int digitsValue(const char* bytes, int width)
{
    int value = 0;
    for (int i = 0; i < width; ++i) {
        const char c = bytes[i];
        if (c < '0' || c > '9')
            return -1;
        value = value * 10 + (c - '0');
    }
    return value;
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
    QByteArray frame;
    if (!appendFrame(frame, command, clientId, utf8Payload.constData(), utf8Payload.size()))
        return {};
    return frame;
}

bool ProtocolMessage::encodeInto(std::string& out, int command, int clientId,
                                 const char* utf8Payload, std::size_t size)
{
    return appendFrame(out, command, clientId, utf8Payload, static_cast<qint64>(size));
}

std::optional<ProtocolMessage::View> ProtocolMessage::plainFrameAt(std::string_view bytes)
{
    if (bytes.size() < MinimumFrameSize || bytes[0] != '@' || bytes[7] != ';')
        return std::nullopt;
    const int length = digitsValue(bytes.data() + 1, 6);
    const std::size_t size = HeaderSize + static_cast<std::size_t>(std::max(length, 0));
    if (size < MinimumFrameSize || bytes.size() < size)
        return std::nullopt;
    View view;
    view.size = size;
    view.command = digitsValue(bytes.data() + 8, 3);
    view.clientId = digitsValue(bytes.data() + 12, 6);
    if (view.command < 0 || view.clientId < 0)
        return std::nullopt;
    // The payload's last character goes as parse()'s reader chops it: here
    // it is a ";", so one byte.
    if (size > MinimumFrameSize) {
        if (bytes[size - 1] != ';')
            return std::nullopt;
        view.argument = bytes.substr(MinimumFrameSize, size - MinimumFrameSize - 1);
    }
    return view;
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
