/*
 * Turns one text message from a browser into a typed request, and the core's reply back into JSON
 * text. parse() takes "id" and "value" out of the object, looks up the single member left over in
 * Kinds, and lets that row's reader check the value and fill a Request. The row's answer type, the
 * echo and the id travel with the request in the DashboardMessage, so dashboardReply() can build
 * the answer from that message and the reply alone. Nothing here keeps state between calls.
 */
#include "web/DashboardMessage.h"

#include "protocol/CommandCode.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <cmath>

namespace {
// What one kind's reader makes of the message: a request, or why there is none.
struct Parsed
{
    Request request;
    QJsonObject echo;
    QString error;
};

Parsed bad(const QString& why)
{
    Parsed parsed;
    parsed.error = why;
    return parsed;
}

Parsed command(int code)
{
    Parsed parsed;
    parsed.request.command = code;
    return parsed;
}

Parsed command(CommandCode code)
{
    // The leading :: is needed because the parameter hides the function of the same name.
    return command(::code(code));
}

// A list of variable names, into names; false if it is not an array of names.
bool nameList(const QJsonValue& value, std::vector<std::string>* names)
{
    // On false, names keeps what it held, since the list is built aside and taken over only at the
    // end. An empty array passes and gives an empty list.
    if (!value.isArray())
        return false;
    const QJsonArray array = value.toArray();
    request::NameList list;
    for (const QJsonValue& name : array) {
        // Variable names are single words; a separator in one means several
        // names joined together.
        // An empty name is no name: without this, [""] would ask for every
        // variable as [] does.
        if (!name.isString() || name.toString().trimmed().isEmpty() ||
            name.toString().contains(QLatin1Char(',')) || name.toString().contains(QLatin1Char(';')))
            return false;
        list.add(name.toString().toStdString());
    }
    *names = list.take();
    return true;
}

bool wholeNumber(const QJsonValue& value, qint64 lowest, qint64 highest, qint64* number)
{
    if (!value.isDouble())
        return false;
    const double d = value.toDouble();
    // With the range 1 to 15, 3 and 3.0 pass, 3.5 fails because its floor is 3, and 16 fails on
    // range. The range is tested before the cast, since converting a double that does not fit the
    // integer type is undefined. On failure number is untouched.
    if (std::floor(d) != d || d < double(lowest) || d > double(highest))
        return false;
    *number = static_cast<qint64>(d);
    return true;
}

// The message's members: its kind's value and, for a pit command, "value".
struct Members
{
    QJsonValue value;
    QJsonValue pitValue;
};

Parsed get(const Members& m)
{
    Parsed parsed = command(CommandCode::GetValues);
    if (!nameList(m.value, &parsed.request.names))
        return bad(QStringLiteral("get: an array of variable names"));
    return parsed;
}

Parsed subscribe(const Members& m)
{
    // toObject() gives an empty object for any other type, so reading hz before the type tests
    // below does no harm.
    const QJsonObject subscription = m.value.toObject();
    const QJsonValue hz = subscription.value(QLatin1String("hz"));
    std::vector<std::string> names;
    qint64 number = 0;
    // The mere presence of "race" picks the race form: {"race": false} is an error, not a variable
    // subscription that lacks vars.
    if (m.value.isObject() && subscription.contains(QLatin1String("race"))) {
        if (subscription.value(QLatin1String("race")) != QJsonValue(true) ||
            subscription.contains(QLatin1String("vars")))
            return bad(QStringLiteral("subscribe: {\"race\": true, \"hz\": N}"));
        // Without hz, number stays 0, which asks for every record. A null hz counts as present and
        // is refused.
        if (!hz.isUndefined() && !wholeNumber(hz, 0, 1000000, &number))
            return bad(QStringLiteral("subscribe: hz is a whole number, 0 for every record"));
        Parsed parsed = command(CommandCode::SubscribeRace);
        parsed.request.subscription = request::subscription(number, {});
        return parsed;
    }
    if (!m.value.isObject() || !nameList(subscription.value(QLatin1String("vars")), &names))
        return bad(QStringLiteral("subscribe: {\"vars\": [names], \"hz\": N}"));
    if (!hz.isUndefined() && !wholeNumber(hz, 0, 1000000, &number))
        return bad(QStringLiteral("subscribe: hz is a whole number, 0 for every sample"));
    Parsed parsed = command(CommandCode::Subscribe);
    // The core checks the rate's range, as for a TCP subscription.
    parsed.request.subscription = request::subscription(number, std::move(names));
    return parsed;
}

Parsed session(const Members& m)
{
    if (!m.value.isString())
        return bad(QStringLiteral("session: a session path, \"\" for the whole text"));
    Parsed parsed = command(CommandCode::GetSession);
    parsed.request.text = m.value.toString();
    return parsed;
}

Parsed macro(const Members& m)
{
    qint64 number = 0;
    if (!wholeNumber(m.value, 1, 15, &number))
        return bad(QStringLiteral("macro: a number from 1 to 15"));
    Parsed parsed = command(CommandCode::ChatMacro);
    parsed.request.number = static_cast<int>(number);
    parsed.echo = {{QStringLiteral("macro"), number}};
    return parsed;
}

Parsed key(const Members& m)
{
    qint64 number = 0;
    if (!wholeNumber(m.value, 1, 254, &number))
        return bad(QStringLiteral("key: a virtual-key code from 1 to 254"));
    Parsed parsed = command(CommandCode::KeyPress);
    parsed.request.number = static_cast<int>(number);
    parsed.echo = {{QStringLiteral("key"), number}};
    return parsed;
}

Parsed pit(const Members& m)
{
    if (!m.value.isString())
        return bad(QStringLiteral("pit: a pit command name, e.g. \"fuel\""));
    // Optional, so that no value and a value of 0 stay distinct for siminput::pitCommand. An
    // explicit null counts as present and is refused below.
    std::optional<long long> value;
    qint64 number = 0;
    if (!m.pitValue.isUndefined()) {
        if (!wholeNumber(m.pitValue, 0, 65535, &number))
            return bad(QStringLiteral("pit: value is a whole number from 0 to 65535"));
        value = number;
    }
    Parsed parsed = command(CommandCode::PitCommand);
    // The core checks name and value, after the input rule.
    parsed.request.simulatorCommand = siminput::pitCommand(m.value.toString().toStdString(), value);
    parsed.echo = {{QStringLiteral("pit"), m.value.toString()}};
    // The echo carries only what was sent: {"pit":"fuel","value":40} comes back with both members,
    // {"pit":"fuel"} without a value.
    if (value)
        parsed.echo.insert(QStringLiteral("value"), number);
    return parsed;
}

Parsed race(const Members& m)
{
    if (m.value != QJsonValue(true))
        return bad(QStringLiteral("race: true"));
    return command(CommandCode::GetRace);
}

// The code is a template argument so that a row of Kinds gets a function with the readers' common
// signature. The member's value is not looked at: {"info": null} works like {"info": true}.
template <int Code> Parsed plain(const Members&)
{
    return command(Code);
}

struct Kind
{
    const char* name;
    const char* answerType;
    Parsed (*read)(const Members&);
};

// Names must be unique, as parse() takes the first match; otherwise the order shows only in the
// list that kindNames() puts into error texts. The types are string literals, so a message may
// keep the bare pointer.
const Kind Kinds[] = {
    {"get", "values", get},
    {"subscribe", "ok", subscribe},
    {"unsubscribe", "ok", plain<code(CommandCode::Unsubscribe)>},
    {"vars", "vars", plain<code(CommandCode::GetVariables)>},
    {"session", "session", session},
    {"race", "race", race},
    {"macro", "ok", macro},
    {"key", "ok", key},
    {"pit", "ok", pit},
    {"autochat", "autochat", plain<code(CommandCode::GetAutoChatTexts)>},
    {"input", "input", plain<DashboardMessage::InputQuery>},
    {"info", "info", plain<code(CommandCode::GetServerInfo)>},
};

QString kindNames()
{
    QStringList names;
    for (const Kind& kind : Kinds)
        names << QLatin1String(kind.name);
    return names.join(QStringLiteral(", "));
}

DashboardMessage badMessage(const QString& why, const QJsonValue& id = {})
{
    DashboardMessage message;
    message.error = why;
    message.id = id;
    return message;
}
} // namespace

DashboardMessage DashboardMessage::parse(const QString& text)
{
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return badMessage(QStringLiteral("not JSON: %1").arg(parseError.errorString()));
    if (!document.isObject())
        return badMessage(QStringLiteral("a message is a JSON object"));

    // A copy, because take() removes members. {"id":7,"pit":"fuel","value":40} is left with just
    // "pit"; {"id":7} is left with nothing and fails the size test, as do two kinds in one
    // message.
    QJsonObject object = document.object();
    const QJsonValue id = object.take(QLatin1String("id"));
    Members members;
    members.pitValue = object.take(QLatin1String("value"));
    if (object.size() != 1)
        return badMessage(QStringLiteral("one request per message, one of: %1").arg(kindNames()),
                          id);
    const QString name = object.begin().key();
    // Tested before the lookup, so an unknown kind that carries "value" gets this error and not
    // the one naming the unknown kind.
    if (!members.pitValue.isUndefined() && name != QLatin1String("pit"))
        return badMessage(QStringLiteral("\"value\" belongs to a pit command"), id);
    members.value = object.begin().value();

    for (const Kind& kind : Kinds) {
        if (name != QLatin1String(kind.name))
            continue;
        Parsed parsed = kind.read(members);
        // A reader signals refusal by leaving command at 0. InputQuery is -1, so it passes
        // although it is no request code.
        if (parsed.request.command == 0)
            return badMessage(parsed.error, id);
        DashboardMessage message;
        message.request = std::move(parsed.request);
        message.answerType = kind.answerType;
        message.echo = std::move(parsed.echo);
        message.id = id;
        return message;
    }
    return badMessage(
        QStringLiteral("unknown message kind \"%1\"; one of: %2").arg(name, kindNames()), id);
}

QByteArray dashboardError(const QString& why, const QJsonValue& id)
{
    return dashboardAnswer("error", compactJson({{QStringLiteral("error"), why}}), id);
}

QByteArray compactJson(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QByteArray dashboardReply(const DashboardMessage& message, const Reply& reply)
{
    // The form counts only for an Answer, so the other kinds return before it is looked at.
    switch (reply.kind) {
    case Reply::Kind::Silent:
        return QByteArray();
    case Reply::Kind::Refused:
        return dashboardError(QStringLiteral("input from this device is not allowed"), message.id);
    case Reply::Kind::Error:
        return dashboardError(QString::fromStdString(reply.reason), message.id);
    case Reply::Kind::Answer:
        break;
    }
    switch (reply.form) {
    case Reply::Form::Json:
        return dashboardAnswer(message.answerType, reply.body, message.id);
    case Reply::Form::Texts:
        return dashboardAnswer(
            message.answerType,
            compactJson({{QStringLiteral("texts"), QJsonArray::fromStringList(reply.texts)}}),
            message.id);
    case Reply::Form::Text:
        break;
    }
    // A command's plain "done": the answer repeats what was asked.
    return dashboardAnswer(message.answerType, compactJson(message.echo), message.id);
}

QByteArray dashboardAnswer(const char* type, const QByteArray& body, const QJsonValue& id)
{
    return dashboardAnswer(dashboardHead(type, id), type, body);
}

QByteArray dashboardHead(const char* type, const QJsonValue& id)
{
    // The object stays open here: its closing brace comes with the body in dashboardAnswer().
    QByteArray head = QByteArrayLiteral("{\"type\":\"") + type + '"';
    if (!id.isUndefined()) {
        // The id as JSON text: the one element of an array, brackets cut off.
        QByteArray idText = QJsonDocument(QJsonArray{id}).toJson(QJsonDocument::Compact);
        // With the id 7, idText is [7] and mid(1, 1) leaves 7; a string keeps its quotes and
        // escapes.
        head += ",\"id\":" + idText.mid(1, idText.size() - 2);
    }
    return head;
}

QByteArray dashboardAnswer(const QByteArray& head, const char* type, const QByteArray& body)
{
    // The body is not parsed, so it must already be valid JSON. With the type vars, [1,2] gives
    // {"type":"vars","vars":[1,2]}, and an empty body gives null in place of the array.
    const QByteArray trimmed = body.trimmed();
    if (trimmed.startsWith('{')) {
        // Dropping the body's opening brace joins its members to the head: {"type":"ok" and
        // {"macro":3} give {"type":"ok","macro":3}, closed by the body's own last brace. An empty
        // object must not get the comma, which would make {"type":"ok",} and no valid JSON.
        const bool empty = trimmed.mid(1).trimmed().startsWith('}');
        return head + (empty ? QByteArray() : QByteArray(",")) + trimmed.mid(1);
    }
    // An array or a plain value goes under its type's name.
    return head + ",\"" + type + "\":" + (trimmed.isEmpty() ? QByteArray("null") : trimmed) + '}';
}
