/*
 * Turns the result of one request into the number the process ends with. The outcome decides
 * first, and the text matters only when the outcome is an answer, since a refusal or an error also
 * arrives as one. A table pairs the statuses with their wording for the usage text, so a new
 * status needs a row there too.
 */
#include "tools/vantor-client/ClientExit.h"

namespace {
struct ExitMeaning
{
    ClientExit status;
    const char* meaning;
};

const ExitMeaning Meanings[] = {
    {ClientExit::Answered, "answered (for name: sent)"},
    {ClientExit::Unreachable, "the server could not be reached"},
    {ClientExit::Usage, "usage error"},
    {ClientExit::NoAnswer, "no answer in time (for example a code the server does not serve)"},
    {ClientExit::Closed, "the server closed the connection without answering"},
    {ClientExit::ErrorAnswer, "the answer is an error: \"ERROR: ...\" or {\"error\":...}"},
    {ClientExit::NotAllowed, "the answer is NOT ALLOWED (input from this device is refused)"},
};
} // namespace

ClientExit clientExit(ClientRequest::Outcome outcome, const QString& answer)
{
    switch (outcome) {
    case ClientRequest::Outcome::Answered:
        // A refusal must be the whole text, an error only its start: "ERROR: bad value" gives 5,
        // while "NOT ALLOWED now" gives 0.
        if (answer == QLatin1String("NOT ALLOWED"))
            return ClientExit::NotAllowed;
        // The server writes its JSON errors compactly, the member first.
        if (answer.startsWith(QLatin1String("ERROR: ")) ||
            answer.startsWith(QLatin1String("{\"error\":")))
            return ClientExit::ErrorAnswer;
        return ClientExit::Answered;
    case ClientRequest::Outcome::Sent:
        return ClientExit::Answered;
    case ClientRequest::Outcome::Unreachable:
        return ClientExit::Unreachable;
    case ClientRequest::Outcome::NoAnswer:
        return ClientExit::NoAnswer;
    case ClientRequest::Outcome::Closed:
        return ClientExit::Closed;
    }
    // Only a value outside the enum gets here.
    return ClientExit::Closed;
}

QString clientExitUsage()
{
    QString text = QStringLiteral("Exit status:\n");
    for (const ExitMeaning& m : Meanings)
        text += QStringLiteral("  %1  %2\n").arg(static_cast<int>(m.status)).arg(QLatin1String(m.meaning));
    return text;
}
