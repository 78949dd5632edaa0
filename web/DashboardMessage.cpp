#include "web/DashboardMessage.h"

#include "server/CommandCode.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include <cmath>

namespace {
DashboardMessage bad(const QString& why, const QJsonValue& id = {})
{
    DashboardMessage message;
    message.error = why;
    message.id = id;
    return message;
}

DashboardMessage request(CommandCode code, const QString& payload, const QJsonValue& id)
{
    DashboardMessage message;
    message.code = static_cast<int>(code);
    message.payload = payload;
    message.id = id;
    return message;
}

// A list of variable names as the TCP payload writes it; false if it is not
// an array of names.
bool nameList(const QJsonValue& value, QString* names)
{
    if (!value.isArray())
        return false;
    QStringList list;
    const QJsonArray array = value.toArray();
    for (const QJsonValue& name : array) {
        // A comma or semicolon would split the name on the TCP side.
        if (!name.isString() || name.toString().contains(QLatin1Char(',')) ||
            name.toString().contains(QLatin1Char(';')))
            return false;
        list.append(name.toString());
    }
    *names = list.join(QLatin1Char(','));
    return true;
}

bool wholeNumber(const QJsonValue& value, qint64 lowest, qint64 highest, qint64* number)
{
    if (!value.isDouble())
        return false;
    const double d = value.toDouble();
    if (std::floor(d) != d || d < double(lowest) || d > double(highest))
        return false;
    *number = static_cast<qint64>(d);
    return true;
}

const char* const Kinds =
    "get, subscribe, unsubscribe, vars, session, race, macro, key, pit, autochat, input";
} // namespace

DashboardMessage DashboardMessage::parse(const QString& text)
{
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return bad(QStringLiteral("not JSON: %1").arg(parseError.errorString()));
    if (!document.isObject())
        return bad(QStringLiteral("a message is a JSON object"));

    QJsonObject object = document.object();
    const QJsonValue id = object.take(QLatin1String("id"));
    const QJsonValue pitValue = object.take(QLatin1String("value"));
    if (object.size() != 1)
        return bad(QStringLiteral("one request per message, one of: %1").arg(QLatin1String(Kinds)), id);
    const QString kind = object.begin().key();
    if (!pitValue.isUndefined() && kind != QLatin1String("pit"))
        return bad(QStringLiteral("\"value\" belongs to a pit command"), id);

    const QJsonValue value = object.begin().value();
    QString names;
    qint64 number = 0;

    if (kind == QLatin1String("get")) {
        if (!nameList(value, &names))
            return bad(QStringLiteral("get: an array of variable names"), id);
        return request(CommandCode::GetValues, names, id);
    }
    if (kind == QLatin1String("race")) {
        if (value != QJsonValue(true))
            return bad(QStringLiteral("race: true"), id);
        return request(CommandCode::GetRace, QString(), id);
    }
    if (kind == QLatin1String("subscribe")) {
        const QJsonObject subscription = value.toObject();
        const QJsonValue hz = subscription.value(QLatin1String("hz"));
        if (value.isObject() && subscription.contains(QLatin1String("race"))) {
            if (subscription.value(QLatin1String("race")) != QJsonValue(true) ||
                subscription.size() > 2 || (subscription.size() == 2 && hz.isUndefined()))
                return bad(QStringLiteral("subscribe: {\"race\": true, \"hz\": N}"), id);
            if (!hz.isUndefined() && !wholeNumber(hz, 0, 1000, &number))
                return bad(QStringLiteral("subscribe: hz is a whole number from 0 to 1000"), id);
            return request(CommandCode::SubscribeRace, QString::number(number), id);
        }
        if (!value.isObject() || !nameList(subscription.value(QLatin1String("vars")), &names))
            return bad(QStringLiteral("subscribe: {\"vars\": [names], \"hz\": N}"), id);
        if (!hz.isUndefined() && !wholeNumber(hz, 0, 1000000, &number))
            return bad(QStringLiteral("subscribe: hz is a whole number, 0 for every sample"), id);
        return request(CommandCode::Subscribe, QString::number(number) + QLatin1Char(';') + names, id);
    }
    if (kind == QLatin1String("unsubscribe"))
        return request(CommandCode::Unsubscribe, QString(), id);
    if (kind == QLatin1String("vars"))
        return request(CommandCode::GetVariables, QString(), id);
    if (kind == QLatin1String("input"))
        return request(static_cast<CommandCode>(DashboardMessage::InputQuery), QString(), id);
    if (kind == QLatin1String("autochat"))
        return request(CommandCode::GetAutoChatTexts, QString(), id);
    if (kind == QLatin1String("session")) {
        if (!value.isString())
            return bad(QStringLiteral("session: a session path, \"\" for the whole text"), id);
        return request(CommandCode::GetSession, value.toString(), id);
    }
    if (kind == QLatin1String("macro")) {
        if (!wholeNumber(value, 1, 15, &number))
            return bad(QStringLiteral("macro: a number from 1 to 15"), id);
        return request(CommandCode::ChatMacro, QString::number(number), id);
    }
    if (kind == QLatin1String("key")) {
        if (!wholeNumber(value, 1, 254, &number))
            return bad(QStringLiteral("key: a virtual-key code from 1 to 254"), id);
        return request(CommandCode::KeyPress, QString::number(number), id);
    }
    if (kind == QLatin1String("pit")) {
        // The same text a 215 request carries; the core checks name and value.
        if (!value.isString())
            return bad(QStringLiteral("pit: a pit command name, e.g. \"fuel\""), id);
        QString command = value.toString();
        if (!pitValue.isUndefined()) {
            if (!wholeNumber(pitValue, 0, 65535, &number))
                return bad(QStringLiteral("pit: value is a whole number from 0 to 65535"), id);
            command += QLatin1Char(' ') + QString::number(number);
        }
        return request(CommandCode::PitCommand, command, id);
    }
    return bad(QStringLiteral("unknown message kind \"%1\"; one of: %2").arg(kind, QLatin1String(Kinds)), id);
}

QByteArray dashboardAnswer(const char* type, const QByteArray& body, const QJsonValue& id)
{
    QByteArray head = QByteArrayLiteral("{\"type\":\"") + type + '"';
    if (!id.isUndefined()) {
        // The id as JSON text: the one element of an array, brackets cut off.
        QByteArray idText = QJsonDocument(QJsonArray{id}).toJson(QJsonDocument::Compact);
        head += ",\"id\":" + idText.mid(1, idText.size() - 2);
    }
    const QByteArray trimmed = body.trimmed();
    if (trimmed.startsWith('{')) {
        const bool empty = trimmed.mid(1).trimmed().startsWith('}');
        return head + (empty ? QByteArray() : QByteArray(",")) + trimmed.mid(1);
    }
    // An array or a plain value goes under its type's name.
    return head + ",\"" + type + "\":" + (trimmed.isEmpty() ? QByteArray("null") : trimmed) + '}';
}
