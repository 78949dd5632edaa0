#pragma once

// The request codes of the client protocol. 204 is not assigned.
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
    GetVariables = 210,     // the simulator's variable list
    GetValues = 211,        // the newest values of the named variables
    GetSession = 212,       // a session-info value, or the whole text
    Subscribe = 213,        // push the named variables with each new sample
    Unsubscribe = 214,      // end the push
};
