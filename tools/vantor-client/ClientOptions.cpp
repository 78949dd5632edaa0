/*
 * Turns a command line into one checked request: a code, an argument as it goes on the wire, and
 * how to wait for and repeat the answers. One table describes the named commands and drives both
 * the usage text and the parse, so the two agree on names and codes. The parse reads the options
 * first, then the words from the command on, and settles the final code before it derives what
 * depends on it. It stops at the first problem and returns its text, so the options count only
 * when the error is empty.
 */
#include "tools/vantor-client/ClientOptions.h"

#include "protocol/CommandCode.h"
#include "siminput/SimulatorCommand.h"

#include <QCommandLineParser>

namespace {
struct CommandName
{
    const char* name;
    int code;
    // A row with leastWords above 0 must have an argumentName, because the error for a missing
    // argument prints it.
    int leastWords; // words after the command name
    int mostWords;
    // Matters only where mostWords is above 1: "pit fuel 20" becomes "fuel 20" with a space, and
    // "broadcast 10 1 0" becomes "10;1;0" with a semicolon.
    const char* separator; // joins the words into the request's payload
    const char* argumentName;
    const char* meaning;
    int codeWithArgument = 0; // another code when words follow; 0: the same
};

// The names a user types for the protocol's codes.
const CommandName Commands[] = {
    {"name", code(CommandCode::ClientName), 0, 1, "", "TEXT",
     "announce this client's name (no answer)"},
    {"server-name", code(CommandCode::GetServerName), 0, 1, "", nullptr,
     "ask for the server's name"},
    {"client-id", code(CommandCode::GetClientId), 0, 1, "", nullptr,
     "ask for this connection's id"},
    {"autochat", code(CommandCode::GetAutoChatTexts), 0, 1, "", nullptr,
     "fetch the simulator's fifteen auto-chat texts"},
    {"macro", code(CommandCode::ChatMacro), 1, 1, "", "N",
     "run the simulator's chat macro N (1 to 15)"},
    {"telemetry", code(CommandCode::GetTelemetry), 0, 1, "", nullptr, "fetch the telemetry JSON"},
    {"session", code(CommandCode::GetSessionInfo), 0, 1, "", "[PATH]",
     "fetch the session-info JSON; with PATH, that value (212)", code(CommandCode::GetSession)},
    {"key", code(CommandCode::KeyPress), 1, 1, "", "VK",
     "press the virtual-key code VK in the simulator"},
    {"vars", code(CommandCode::GetVariables), 0, 0, "", nullptr, "list every simulator variable"},
    {"get", code(CommandCode::GetValues), 0, 1, "", "[NAMES]",
     "fetch the values of NAMES (A,B,...; none: all)"},
    {"subscribe", code(CommandCode::Subscribe), 2, 2, ";", "HZ NAMES",
     "print the pushed values of NAMES, HZ a second (0: every sample)"},
    {"pit", code(CommandCode::PitCommand), 1, 2, " ", "NAME [VALUE]",
     "send a pit command (names below)"},
    {"broadcast", code(CommandCode::RawBroadcast), 3, 3, ";", "KIND ARG1 ARG2",
     "send a raw simulator command (kinds below)"},
    {"race", code(CommandCode::GetRace), 0, 1, "", "[HZ]",
     "fetch the race JSON; with HZ, print it pushed HZ a second (219, 0: every record)",
     code(CommandCode::SubscribeRace)},
};

const CommandName* commandNamed(const QString& name)
{
    for (const CommandName& command : Commands)
        if (name == QLatin1String(command.name))
            return &command;
    return nullptr;
}

// Compares the main code only, not codeWithArgument, so 212 and 219 find no row and a plain code
// of that kind has no least number of words.
const CommandName* commandWithCode(int code)
{
    for (const CommandName& command : Commands)
        if (command.code == code)
            return &command;
    return nullptr;
}

// Takes a decimal number within low and high, both included. Text that is empty, not a number or
// too large for an int fails the conversion. On failure *value is left alone, so callers can pass
// an option's field directly and it keeps its default.
bool readNumber(const QString& text, int low, int high, int* value)
{
    bool ok = false;
    const int number = text.toInt(&ok, 10);
    if (!ok || number < low || number > high)
        return false;
    *value = number;
    return true;
}
} // namespace

QString clientUsage()
{
    QString text =
        QStringLiteral(
            "Usage: vantor-client [--host H] [--port P] [--id N] [--watch MS] [--timeout MS] "
            "COMMAND [ARG...]\n"
            "\n"
            "Sends one request to a Vantor server and prints the answer.\n"
            "\n"
            "Options:\n"
            "  --host H       server address (default 127.0.0.1)\n"
            "  --port P       server port (default %1)\n"
            "  --id N         client id carried in the request, 0 to 999999 (default 1)\n"
            "  --watch MS     repeat the request every MS milliseconds and print each answer\n"
            "  --timeout MS   how long to wait to connect and for each answer (default 5000)\n"
            "  --count N      with subscribe (written after it): end after N pushed frames\n"
            "  --help         show this text\n"
            "\n"
            "Commands (by name or by code):\n")
            .arg(ports::DefaultTcp);
    // The negative width pads on the right, which lines up the codes in one column. The longest
    // usage now, "broadcast KIND ARG1 ARG2", has 24 characters and just fits the 25; a longer one
    // would push its code out of line.
    for (const CommandName& command : Commands) {
        QString usage = QLatin1String(command.name);
        if (command.argumentName)
            usage += ' ' + QLatin1String(command.argumentName);
        text += QStringLiteral("  %1 %2  %3\n")
                    .arg(usage, -25)
                    .arg(command.code)
                    .arg(QLatin1String(command.meaning));
    }
    text += QStringLiteral("  CODE [ARG]                    any code from 0 to 999, with an "
                           "optional argument\n"
                           "\n"
                           "Pit commands (VALUE a whole number 0 to 65535; left out it is 0):\n");
    for (const siminput::PitCommandName& pit : siminput::pitCommandNames) {
        QString usage = QLatin1String(pit.name);
        if (pit.valueName)
            usage += ' ' + QLatin1String(pit.valueName);
        text += QStringLiteral("  %1 %2\n").arg(usage, -22).arg(QLatin1String(pit.meaning));
    }
    text += QStringLiteral("\nBroadcast kinds (ARG1 0 to 65535, ARG2 a 32-bit signed number):\n");
    // The last kind is included, so BroadcastKindNames must have an entry for every number from 0
    // up to lastBroadcastKind.
    for (int kind = 0; kind <= siminput::lastBroadcastKind; ++kind)
        text += QStringLiteral("  %1 %2\n")
                    .arg(kind, 2)
                    .arg(QLatin1String(telemetry::BroadcastKindNames[kind]));
    text += QStringLiteral("\n"
                           "Examples: pit fuel 20, pit clear, broadcast 10 1 0 (start disk "
                           "telemetry),\n"
                           "          subscribe 10 Speed,RPM,Gear --count 5, race 2 --count 3\n"
                           "\n"
                           "Exit status: 0 answered, 1 server unreachable or silent, 2 usage "
                           "error.\n");
    return text;
}

ClientOptionsParse parseClientOptions(const QStringList& arguments)
{
    ClientOptionsParse result;
    ClientOptions& options = result.options;

    QCommandLineParser parser;
    // Lets a single dash introduce a long name, so "-port 80" is read as "--port 80" and not as a
    // row of one-letter options.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    // Everything from the command on stays a plain word. Without this a negative argument, as in
    // "broadcast 10 1 -1", would be taken for an unknown option and refused.
    parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsPositionalArguments);
    const QCommandLineOption host(QStringLiteral("host"), QString(), QStringLiteral("H"));
    const QCommandLineOption port(QStringLiteral("port"), QString(), QStringLiteral("P"));
    const QCommandLineOption id(QStringLiteral("id"), QString(), QStringLiteral("N"));
    const QCommandLineOption watch(QStringLiteral("watch"), QString(), QStringLiteral("MS"));
    const QCommandLineOption timeout(QStringLiteral("timeout"), QString(), QStringLiteral("MS"));
    const QCommandLineOption help(QStringList{QStringLiteral("help"), QStringLiteral("h")});
    parser.addOptions({host, port, id, watch, timeout, help});

    if (!parser.parse(arguments)) {
        result.error = parser.errorText();
        return result;
    }
    // Asked before the values are checked, so --help works next to a bad one such as "--port 0".
    // An unknown option has already failed in the parse above.
    if (parser.isSet(help)) {
        result.helpRequested = true;
        return result;
    }

    if (parser.isSet(host))
        options.host = parser.value(host);
    // The port goes through an int because readNumber cannot write to a quint16. The range check
    // up to 65535 makes the later cast lossless.
    int number = 0;
    if (parser.isSet(port)) {
        if (!readNumber(parser.value(port), 1, 65535, &number)) {
            result.error = QStringLiteral("--port needs a number from 1 to 65535");
            return result;
        }
        options.port = static_cast<quint16>(number);
    }
    if (parser.isSet(id) && !readNumber(parser.value(id), 0, 999999, &options.clientId)) {
        result.error = QStringLiteral("--id needs a number from 0 to 999999");
        return result;
    }
    // An accepted interval is at least 1, so the default of -1 keeps meaning "once". The upper
    // bound equals 24 hours.
    if (parser.isSet(watch) && !readNumber(parser.value(watch), 1, 86400000, &options.watchMs)) {
        result.error = QStringLiteral("--watch needs a number of milliseconds above 0");
        return result;
    }
    if (parser.isSet(timeout) &&
        !readNumber(parser.value(timeout), 1, 3600000, &options.timeoutMs)) {
        result.error = QStringLiteral("--timeout needs a number of milliseconds above 0");
        return result;
    }

    QStringList words = parser.positionalArguments();
    // "subscribe HZ NAMES --count N": after the command, options are words.
    const int countAt = words.indexOf(QStringLiteral("--count"));
    // Index 0 is the command's own place, so only a later --count is an option. In "subscribe 10
    // Speed --count 5" it is found at 3, the 5 at 4 is read as the count, and both are removed.
    // This has to come before the words are counted, or they would pass for arguments of the
    // command.
    if (countAt > 0) {
        if (countAt + 1 >= words.size() ||
            !readNumber(words[countAt + 1], 1, 1000000000, &options.count)) {
            result.error = QStringLiteral("--count needs a number of frames above 0");
            return result;
        }
        words.erase(words.begin() + countAt, words.begin() + countAt + 2);
    }
    if (words.isEmpty()) {
        result.error = QStringLiteral("no command given");
        return result;
    }

    // Names are tried first; anything else must be a code from 0 to 999. A word that is neither is
    // reported as an unknown command, and so is a number out of range such as 1000.
    const CommandName* named = commandNamed(words[0]);
    if (named) {
        options.command = named->code;
    } else if (!readNumber(words[0], 0, 999, &options.command)) {
        result.error = QStringLiteral("unknown command \"%1\"").arg(words[0]);
        return result;
    }
    // A plain code takes its argument as one word, as it goes on the wire.
    const QStringList given = words.mid(1);
    const int mostWords = named ? named->mostWords : 1;
    if (given.size() > mostWords) {
        result.error = QStringLiteral("too many arguments after the command: %1")
                           .arg(given.mid(mostWords).join(' '));
        return result;
    }
    // A plain code that belongs to a named command is held to the same least number of words, so
    // the code for "macro" without its N is refused just as the name is.
    const CommandName* known = named ? named : commandWithCode(options.command);
    if (known && given.size() < known->leastWords) {
        result.error = QStringLiteral("%1 needs its argument %2")
                           .arg(QLatin1String(known->name), QLatin1String(known->argumentName));
        return result;
    }
    options.argument = given.join(QLatin1String(named ? named->separator : ""));
    // Depends on a word being given, not on its content: "race" asks once with GetRace, while
    // "race 2" becomes SubscribeRace with the argument "2". A plain code is sent as typed.
    if (named && named->codeWithArgument && !given.isEmpty())
        options.command = named->codeWithArgument;

    // Must follow the switch of code above, because "race 2" is a subscription only after it.
    // Working from the code also covers 219 typed as a number.
    options.subscribes = options.command == code(CommandCode::Subscribe) ||
                         options.command == code(CommandCode::SubscribeRace);
    if (options.count > 0 && !options.subscribes) {
        result.error = QStringLiteral("--count goes with subscribe only");
        return result;
    }
    if (options.subscribes && options.watchMs >= 0) {
        result.error = QStringLiteral("--watch does not go with subscribe: the server pushes");
        return result;
    }
    // Judged by the final code, so the name and its number behave alike: neither waits for an
    // answer.
    options.expectsReply = options.command != code(CommandCode::ClientName);
    return result;
}
