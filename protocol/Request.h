#pragma once

// One request to the core, its arguments already read by the transport
// (requestFromText for the protocol's text payloads; the dashboard from its
// JSON messages). Only the members the command uses are set.

#include "protocol/RequestPayload.h"
#include "siminput/SimulatorCommand.h"

#include <QString>

#include <string>
#include <string_view>
#include <vector>

struct Request
{
    int command = 0; // a CommandCode; any other number gets no reply
    int clientId = 0;

    QString text; // ClientName: the name; GetSession: the path ("" the whole text)
    std::vector<std::string> names; // GetValues (none: every variable)
    int number = 0;                 // ChatMacro: 1 to 15 as the wire counts them; KeyPress: the key
    request::SubscribeParse subscription;    // Subscribe, SubscribeRace (no names)
    siminput::CommandParse simulatorCommand; // PitCommand, RawBroadcast
};

// The request a text payload (without the TCP frame's closing ";") carries.
Request requestFromText(int command, int clientId, const QString& payload);
// The same from the payload's UTF-8 bytes where they lie: a command that
// reads no payload (207, 208, ...) costs no text.
Request requestFromUtf8(int command, int clientId, std::string_view payload);

// The text as UTF-8 bytes, for the payload parsers and the JSON writers.
std::string utf8Bytes(const QString& text);
