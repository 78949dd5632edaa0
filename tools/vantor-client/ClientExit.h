#pragma once

#include "tools/vantor-client/ClientRequest.h"

#include <QString>

// What vantor-client's exit status says about a run. A script tells a
// refused command from a server that is not there, and either from one
// that does not serve the code, by the status alone.
enum class ClientExit
{
    Answered = 0,    // answered (sent, for a request without an answer)
    Unreachable = 1, // no connection to the server
    Usage = 2,       // a bad command line
    NoAnswer = 3,    // connected, but no answer in time (a code the server does not serve)
    Closed = 4,      // the server closed the connection without answering
    ErrorAnswer = 5, // answered "ERROR: ..." or {"error":"..."}
    NotAllowed = 6,  // answered "NOT ALLOWED": input from this device is refused
};

// The status for a request's outcome and, when it was answered, its text.
ClientExit clientExit(ClientRequest::Outcome outcome, const QString& answer);

// The lines --help shows for the statuses.
QString clientExitUsage();
