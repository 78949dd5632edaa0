#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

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

    // The same frame appended to out (a buffer its owner keeps, so that a
    // reply costs no allocation once it has grown); false, leaving out as it
    // was, when the values do not fit.
    static bool encodeInto(std::string& out, int command, int clientId, const char* utf8Payload,
                           std::size_t size);

    // A request frame read where it lies in the receive buffer.
    struct View
    {
        std::size_t size = 0; // of the whole frame, header included
        int command = 0;
        int clientId = 0;
        std::string_view argument; // the payload without the closing ";"
    };
    // The frame that bytes start with, when it is there whole and plain:
    // "@", six digits and ";", as many bytes as they say (at least the
    // fields before a payload), digits in the command and client id fields
    // and a closing ";". Nothing for anything else, which the frame reader
    // and parse() take as they always did; a frame read either way is the
    // same request.
    static std::optional<View> plainFrameAt(std::string_view bytes);

    // Fills length, command, clientId and payload from a received frame.
    // False, leaving the fields alone, for fewer than 19 bytes or no "@" first.
    bool parse(const QByteArray& frame);

    QByteArray bytes; // the encoded frame of a built message
    qint32 length = 0;
    qint32 command = 0;
    qint32 clientId = 0;
    QString payload;
};
