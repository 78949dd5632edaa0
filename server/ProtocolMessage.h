#pragma once

#include <QByteArray>
#include <QString>

// One message of the client protocol. On the wire:
//
//   "@" length(6) ";" command(3) ";" clientId(6) ";" payload ";"
//
// where length counts the UTF-8 bytes from the command digits to the closing
// ";". A received message keeps that closing ";" at the end of its payload.
struct ProtocolMessage
{
    static constexpr int HeaderSize = 8;        // "@000015;"
    static constexpr int MinimumFrameSize = 19; // everything before the payload
    static constexpr int MaxCommand = 999;
    static constexpr int MaxClientId = 999999;
    static constexpr int MaxBodyLength = 999999;

    ProtocolMessage() = default;

    // Builds a message for sending and encodes its frame into bytes. Values
    // that do not fit their header fields (negative numbers, a command above
    // 999, a client id above 999999, a body above 999999 bytes) leave bytes
    // empty, and the caller sends nothing.
    ProtocolMessage(int command, int clientId, const QString& payload);

    // The frame of a payload that is UTF-8 already; empty when the values
    // do not fit, as above.
    static QByteArray encode(int command, int clientId, const QByteArray& utf8Payload);

    // Fills length, command, clientId and payload from a received frame.
    // False, leaving the fields alone, for fewer than 19 bytes or no "@" first.
    bool parse(const QByteArray& frame);

    QByteArray bytes; // the encoded frame of a built message
    qint32 length = 0;
    qint32 command = 0;
    qint32 clientId = 0;
    QString payload;
};
