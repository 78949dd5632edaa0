// ProtocolMessage: parse arbitrary received bytes, and build frames from
// arbitrary values and payloads.
//
// The same input is used twice: as a received frame for parse(), and as the
// values of a message to build (command, client id, payload) whose frame must
// read back unchanged.

#include "fuzz/FuzzCheck.h"
#include "server/ProtocolMessage.h"

#include <QByteArray>
#include <QString>
#include <climits>

namespace {

bool allDigits(const QByteArray& text)
{
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
    }
    return !text.isEmpty();
}

// Decimal value of a text that holds digits only.
qint64 decimal(const QByteArray& digits)
{
    qint64 value = 0;
    for (char c : digits)
        value = value * 10 + (c - '0');
    return value;
}

bool isUtf8(const QByteArray& bytes)
{
    return QString::fromUtf8(bytes).toUtf8() == bytes;
}

void checkParse(const QByteArray& frame)
{
    ProtocolMessage message;
    message.length = -7;
    message.command = -8;
    message.clientId = -9;
    message.payload = QStringLiteral("untouched");

    const bool acceptable = frame.size() >= ProtocolMessage::MinimumFrameSize && frame.at(0) == '@';
    FUZZ_CHECK(message.parse(frame) == acceptable);
    if (!acceptable) {
        FUZZ_CHECK(message.length == -7 && message.command == -8 && message.clientId == -9);
        FUZZ_CHECK(message.payload == QStringLiteral("untouched"));
        return;
    }
    FUZZ_CHECK(message.bytes.isEmpty());
    FUZZ_CHECK(message.payload == QString::fromUtf8(frame.mid(ProtocolMessage::MinimumFrameSize)));

    // Header fields are as wide as their digits allow, whatever they hold.
    FUZZ_CHECK(message.length >= -99999 && message.length <= 999999);
    FUZZ_CHECK(message.command >= -99 && message.command <= 999);
    FUZZ_CHECK(message.clientId >= -99999 && message.clientId <= 999999);
    const QByteArray lengthDigits = frame.mid(1, 6);
    const QByteArray commandDigits = frame.mid(8, 3);
    const QByteArray clientDigits = frame.mid(12, 6);
    if (allDigits(lengthDigits))
        FUZZ_CHECK(message.length == decimal(lengthDigits));
    if (allDigits(commandDigits))
        FUZZ_CHECK(message.command == decimal(commandDigits));
    if (allDigits(clientDigits))
        FUZZ_CHECK(message.clientId == decimal(clientDigits));

    // A well-formed frame with a UTF-8 payload is exactly what the builder
    // makes of its fields (the received payload keeps the closing ';').
    const bool wellFormed =
        allDigits(lengthDigits) && allDigits(commandDigits) && allDigits(clientDigits) &&
        frame.at(7) == ';' && frame.at(11) == ';' && frame.at(18) == ';' &&
        frame.size() > ProtocolMessage::MinimumFrameSize && frame.endsWith(';') &&
        message.length == frame.size() - ProtocolMessage::HeaderSize;
    const QByteArray payloadBytes = frame.mid(ProtocolMessage::MinimumFrameSize,
                                              frame.size() - ProtocolMessage::MinimumFrameSize - 1);
    if (wellFormed && isUtf8(payloadBytes)) {
        const ProtocolMessage rebuilt(message.command, message.clientId,
                                      QString::fromUtf8(payloadBytes));
        FUZZ_CHECK(rebuilt.bytes == frame);
    }
}

QByteArray padded(qint64 value, int width)
{
    return QByteArray::number(value).rightJustified(width, '0');
}

void checkBuild(const std::uint8_t* data, std::size_t size)
{
    fuzz::InputCursor in(data, size);
    const std::uint8_t flags = in.byte();
    auto value = [&](qint64 span) {
        const std::uint32_t raw = in.take(4);
        // Mostly values around the valid range, sometimes any 32-bit number.
        return (flags & 1) ? qint64(static_cast<std::int32_t>(raw)) : qint64(raw % (span + 4)) - 2;
    };
    const qint64 command = value(ProtocolMessage::MaxCommand + 1);
    const qint64 clientId = value(ProtocolMessage::MaxClientId + 1);
    // (The 999999-byte body limit itself is left to the unit tests: a payload
    // near it costs milliseconds per run.)
    const QByteArray payloadBytes(reinterpret_cast<const char*>(in.rest()),
                                  static_cast<int>(in.restSize()));
    const QString payload = QString::fromUtf8(payloadBytes);
    const QByteArray utf8 = payload.toUtf8();

    const ProtocolMessage built(static_cast<int>(command), static_cast<int>(clientId), payload);
    const qint64 bodyLength = 12 + qint64(utf8.size());
    const bool fits = command >= 0 && command <= ProtocolMessage::MaxCommand && clientId >= 0 &&
                      clientId <= ProtocolMessage::MaxClientId &&
                      bodyLength <= ProtocolMessage::MaxBodyLength;
    if (!fits) {
        FUZZ_CHECK(built.bytes.isEmpty());
        return;
    }
    const QByteArray expected = '@' + padded(bodyLength, 6) + ';' + padded(command, 3) + ';' +
                                padded(clientId, 6) + ';' + utf8 + ';';
    FUZZ_CHECK(built.bytes == expected);

    ProtocolMessage received;
    FUZZ_CHECK(received.parse(built.bytes));
    FUZZ_CHECK(received.length == bodyLength);
    FUZZ_CHECK(received.command == command);
    FUZZ_CHECK(received.clientId == clientId);
    FUZZ_CHECK(received.payload == payload + QLatin1Char(';'));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > INT_MAX / 4)
        return 0;
    checkParse(QByteArray(reinterpret_cast<const char*>(data), static_cast<int>(size)));
    checkBuild(data, size);
    return 0;
}
