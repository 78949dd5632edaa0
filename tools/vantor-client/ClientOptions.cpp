#include "tools/vantor-client/ClientOptions.h"

#include <QCommandLineParser>
#include <QMap>

namespace {
struct CommandName
{
    const char* name;
    int code;
    bool needsArgument;
    const char* argumentName;
    const char* meaning;
};

// The names a user types for the protocol's codes.
const CommandName Commands[] = {
    {"name", 201, false, "TEXT", "announce this client's name (no answer)"},
    {"server-name", 202, false, nullptr, "ask for the server's name"},
    {"client-id", 203, false, nullptr, "ask for this connection's id"},
    {"autochat", 205, false, nullptr, "fetch the simulator's fifteen auto-chat texts"},
    {"macro", 206, true, "N", "run the simulator's chat macro N (1 to 15)"},
    {"telemetry", 207, false, nullptr, "fetch the telemetry JSON"},
    {"session", 208, false, nullptr, "fetch the session-info JSON"},
    {"key", 209, true, "VK", "press the virtual-key code VK in the simulator"},
};

const CommandName* commandNamed(const QString& name)
{
    for (const CommandName& command : Commands)
        if (name == QLatin1String(command.name))
            return &command;
    return nullptr;
}

const CommandName* commandWithCode(int code)
{
    for (const CommandName& command : Commands)
        if (command.code == code)
            return &command;
    return nullptr;
}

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
    QString text = QStringLiteral(
        "Usage: vantor-client [--host H] [--port P] [--id N] [--watch MS] [--timeout MS] "
        "COMMAND [ARG]\n"
        "\n"
        "Sends one request to a Vantor server and prints the answer.\n"
        "\n"
        "Options:\n"
        "  --host H       server address (default 127.0.0.1)\n"
        "  --port P       server port (default 47812)\n"
        "  --id N         client id carried in the request, 0 to 999999 (default 1)\n"
        "  --watch MS     repeat the request every MS milliseconds and print each answer\n"
        "  --timeout MS   how long to wait to connect and for each answer (default 5000)\n"
        "  --help         show this text\n"
        "\n"
        "Commands (by name or by code):\n");
    for (const CommandName& command : Commands) {
        QString usage = QLatin1String(command.name);
        if (command.argumentName)
            usage += ' ' + QLatin1String(command.argumentName);
        text += QStringLiteral("  %1 %2  %3\n")
                    .arg(usage, -16)
                    .arg(command.code)
                    .arg(QLatin1String(command.meaning));
    }
    text += QStringLiteral("  CODE [ARG]            any code from 0 to 999, with an optional "
                           "argument\n"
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
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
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
    if (parser.isSet(help)) {
        result.helpRequested = true;
        return result;
    }

    if (parser.isSet(host))
        options.host = parser.value(host);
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
    if (parser.isSet(watch) && !readNumber(parser.value(watch), 1, 86400000, &options.watchMs)) {
        result.error = QStringLiteral("--watch needs a number of milliseconds above 0");
        return result;
    }
    if (parser.isSet(timeout) &&
        !readNumber(parser.value(timeout), 1, 3600000, &options.timeoutMs)) {
        result.error = QStringLiteral("--timeout needs a number of milliseconds above 0");
        return result;
    }

    const QStringList words = parser.positionalArguments();
    if (words.isEmpty()) {
        result.error = QStringLiteral("no command given");
        return result;
    }
    if (words.size() > 2) {
        result.error =
            QStringLiteral("too many arguments after the command: %1").arg(words.mid(2).join(' '));
        return result;
    }

    const CommandName* named = commandNamed(words[0]);
    if (named) {
        options.command = named->code;
    } else if (!readNumber(words[0], 0, 999, &options.command)) {
        result.error = QStringLiteral("unknown command \"%1\"").arg(words[0]);
        return result;
    }
    if (words.size() == 2)
        options.argument = words[1];

    const CommandName* known = named ? named : commandWithCode(options.command);
    if (known && known->needsArgument && words.size() < 2) {
        result.error = QStringLiteral("%1 needs its argument %2")
                           .arg(QLatin1String(known->name), QLatin1String(known->argumentName));
        return result;
    }
    options.expectsReply = options.command != 201;
    return result;
}
