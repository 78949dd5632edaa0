#pragma once

// The request codes of the client protocol and the default ports, in one
// place for the program, vantor-client and the bench. Plain C++: the bench
// includes it without Qt. 204 is not assigned.

#include <cstdint>

enum class CommandCode : int
{
    ClientName = 201,       // the client announces its name; no reply
    GetServerName = 202,    // "vantor"
    GetClientId = 203,      // the connection's id
    GetAutoChatTexts = 205, // the simulator's fifteen auto-chat texts
    ChatMacro = 206,        // run chat macro 1 to 15
    GetTelemetry = 207,     // telemetry JSON
    GetSessionInfo = 208,   // session-info JSON
    KeyPress = 209,         // press a virtual key in the simulator
    GetVariables = 210,     // every variable's name, type, count, unit, description
    GetValues = 211,        // values of named variables in the newest sample
    GetSession = 212,       // one session-info value, or the whole text
    Subscribe = 213,        // values pushed with each new sample that falls due
    Unsubscribe = 214,      // ends the subscription
    PitCommand = 215,       // pit service by name, "fuel 20"
    RawBroadcast = 216,     // any simulator command, "KIND;ARG1;ARG2"
    GetRace = 217,          // the race record JSON
    GetServerInfo = 218,    // program and protocol version, served codes and kinds
    SubscribeRace = 219,    // the race record pushed HZ times a second; 214 ends it
};

constexpr int code(CommandCode command)
{
    return static_cast<int>(command);
}

// The codes this program serves (answers, or takes as 201), in rising order:
// what 218 lists. A reserved code joins the list when it is served.
constexpr CommandCode ServedCodes[] = {
    CommandCode::ClientName,   CommandCode::GetServerName,  CommandCode::GetClientId,
    CommandCode::GetAutoChatTexts, CommandCode::ChatMacro,  CommandCode::GetTelemetry,
    CommandCode::GetSessionInfo, CommandCode::KeyPress,     CommandCode::GetVariables,
    CommandCode::GetValues,    CommandCode::GetSession,     CommandCode::Subscribe,
    CommandCode::Unsubscribe,  CommandCode::PitCommand,     CommandCode::RawBroadcast,
    CommandCode::GetRace,      CommandCode::GetServerInfo,  CommandCode::SubscribeRace,
};

// Whether a code's replies are JSON (an error then is {"error":"..."}); the
// older codes answer in plain text.
constexpr bool repliesInJson(int command)
{
    return command >= code(CommandCode::GetVariables) && command != code(CommandCode::PitCommand) &&
           command != code(CommandCode::RawBroadcast);
}

namespace ports {
constexpr std::uint16_t DefaultTcp = 47812; // the client protocol
constexpr std::uint16_t DefaultWeb = 47813; // the browser dashboard (HTTP + WebSocket)
} // namespace ports
