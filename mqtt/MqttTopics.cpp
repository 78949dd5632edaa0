/*
 * Translates between the bridge and the JSON that others read and write over MQTT.
 * discoveryMessages() announces a fixed table of sensors to Home Assistant or withdraws them.
 * MqttCommand::parse() checks an incoming command strictly and fills in a request; commandResult()
 * later joins that command with the reply to it. A command that failed to parse takes the same
 * path, marked by a code of 0 and carrying its error text.
 */
#include "mqtt/MqttTopics.h"

#include "protocol/CommandCode.h"
#include "siminput/SimulatorCommand.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

namespace {
// One row of the table below. `object` goes into both the discovery topic and the unique id, so
// changing it makes a new entity in Home Assistant and leaves the old one behind.
struct Sensor
{
    const char* component; // sensor or binary_sensor
    const char* object;
    const char* name;
    const char* topic; // under the prefix
    const char* valueTemplate;
    const char* unit;  // "" for none
    const char* icon;
};

// Home Assistant evaluates the templates against the JSON published under each row's topic, so the
// field names must match that payload. Speed is multiplied by 3.6 to turn m/s into km/h: 50
// becomes 180.
const Sensor Sensors[] = {
    {"sensor", "flag", "Flag", "race", "{{ value_json.session.flag or 'none' }}", "", "mdi:flag"},
    {"sensor", "gear", "Gear", "telemetry", "{{ value_json.Gear }}", "", "mdi:car-shift-pattern"},
    {"sensor", "speed", "Speed", "telemetry", "{{ (value_json.Speed * 3.6) | round(0) }}", "km/h",
     "mdi:speedometer"},
    {"sensor", "fuel", "Fuel", "race", "{{ value_json.fuel.level }}", "L", "mdi:gas-station"},
    {"sensor", "position", "Position", "race", "{{ value_json.player.position }}", "",
     "mdi:podium"},
    {"sensor", "session_type", "Session type", "session", "{{ value_json.type }}", "",
     "mdi:flag-checkered"},
    {"binary_sensor", "simulator", "Simulator running", "race",
     "{{ 'ON' if value_json.state == 'running' else 'OFF' }}", "", "mdi:steering"},
};

// Leaves the code at its default; commandResult() takes 0 as the sign of a failed command.
MqttCommand bad(const QString& kind, const QString& error, const QJsonValue& id = {})
{
    MqttCommand command;
    command.kind = kind;
    command.error = error;
    command.id = id;
    return command;
}

bool wholeNumber(const QJsonValue& value, qint64 lowest, qint64 highest, qint64* number)
{
    if (!value.isDouble())
        return false;
    const double d = value.toDouble();
    // JSON numbers are doubles, so 3.0 passes and 3.5 does not. The range is tested before the
    // cast, because converting a double that does not fit is undefined. On failure *number stays
    // as it was.
    if (d != std::floor(d) || d < double(lowest) || d > double(highest))
        return false;
    *number = qint64(d);
    return true;
}
} // namespace

std::vector<DiscoveryMessage> discoveryMessages(const MqttTopics& topics, const QString& clientId,
                                                bool remove)
{
    // The id becomes one level of the discovery topic, so a slash or wildcard in it must go:
    // "my.pc/1" becomes "my_pc_1".
    QString node = clientId;
    for (QChar& c : node)
        if (!c.isLetterOrNumber() && c != QLatin1Char('_') && c != QLatin1Char('-'))
            c = QLatin1Char('_');
    // The same device object goes into each sensor's configuration, which makes Home Assistant
    // group them under one device.
    const QJsonObject device{
        {QStringLiteral("identifiers"), QJsonArray{node}},
        {QStringLiteral("name"), QStringLiteral("Vantor ") + topics.prefix},
        {QStringLiteral("manufacturer"), QStringLiteral("Vantor")},
        {QStringLiteral("model"), QStringLiteral("Vantor telemetry bridge")},
    };
    std::vector<DiscoveryMessage> messages;
    for (const Sensor& sensor : Sensors) {
        DiscoveryMessage message;
        message.topic = QStringLiteral("homeassistant/%1/%2/%3/config")
                            .arg(QLatin1String(sensor.component), node, QLatin1String(sensor.object));
        // When removing, the payload stays empty: an empty message on the same topic tells Home
        // Assistant to delete the entity. This needs the same client id as the announcement, since
        // the topic is made from it.
        if (!remove) {
            QJsonObject config{
                {QStringLiteral("name"), QLatin1String(sensor.name)},
                {QStringLiteral("unique_id"), node + QLatin1Char('_') + QLatin1String(sensor.object)},
                {QStringLiteral("state_topic"), topics.prefix + QLatin1Char('/') + QLatin1String(sensor.topic)},
                {QStringLiteral("value_template"), QLatin1String(sensor.valueTemplate)},
                {QStringLiteral("availability_topic"), topics.status()},
                {QStringLiteral("icon"), QLatin1String(sensor.icon)},
                {QStringLiteral("device"), device},
            };
            // Tests the first character, so the empty string means no unit and the key is left
            // out.
            if (*sensor.unit)
                config.insert(QStringLiteral("unit_of_measurement"), QLatin1String(sensor.unit));
            message.payload = QJsonDocument(config).toJson(QJsonDocument::Compact);
        }
        messages.push_back(message);
    }
    return messages;
}

MqttCommand MqttCommand::parse(const QString& kind, const QByteArray& message)
{
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(message, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return bad(kind, QStringLiteral("not JSON: %1").arg(parseError.errorString()));
    if (!document.isObject())
        return bad(kind, QStringLiteral("a command is a JSON object"));
    QJsonObject object = document.object();
    // take() removes each known key, so whatever is left afterwards is an unknown one and the
    // command is refused. The id is taken first so that later errors can carry it back to the
    // sender.
    const QJsonValue id = object.take(QLatin1String("id"));
    qint64 number = 0;
    if (kind == QLatin1String("macro")) {
        const QJsonValue macro = object.take(QLatin1String("macro"));
        // {"macro": 3} gives number 3 and payload "3"; {"macro": 16} and {"macro": 3, "x": 1} are
        // both refused.
        if (!object.isEmpty() || !wholeNumber(macro, 1, 15, &number))
            return bad(kind, QStringLiteral("macro: {\"macro\": a number from 1 to 15}"), id);
        MqttCommand command;
        command.kind = kind;
        command.code = ::code(CommandCode::ChatMacro);
        command.request.command = command.code;
        command.request.number = int(number);
        command.payload = QString::number(number);
        command.id = id;
        return command;
    }
    if (kind == QLatin1String("pit")) {
        const QJsonValue name = object.take(QLatin1String("pit"));
        const QJsonValue value = object.take(QLatin1String("value"));
        // Only the name's type is checked here; the text goes on to siminput::pitCommand() as it
        // came.
        if (!object.isEmpty() || !name.isString())
            return bad(kind, QStringLiteral("pit: {\"pit\": a pit command name, \"value\": N}"), id);
        MqttCommand command;
        command.kind = kind;
        command.code = ::code(CommandCode::PitCommand);
        command.request.command = command.code;
        command.payload = name.toString();
        command.id = id;
        std::optional<long long> pitValue;
        // Only a missing value may be left out; an explicit null is refused as not a number.
        // {"pit": "fuel", "value": 40} gives the payload "fuel 40" and passes 40 on.
        if (!value.isUndefined()) {
            if (!wholeNumber(value, 0, 65535, &number))
                return bad(kind, QStringLiteral("pit: value is a whole number from 0 to 65535"), id);
            command.payload += QLatin1Char(' ') + QString::number(number);
            pitValue = number;
        }
        command.request.simulatorCommand = siminput::pitCommand(name.toString().toStdString(), pitValue);
        return command;
    }
    return bad(kind, QStringLiteral("unknown command \"%1\"; one of: pit, macro").arg(kind), id);
}

QByteArray commandResult(const MqttCommand& command, const QByteArray& reply)
{
    QJsonObject result{{QStringLiteral("command"), command.kind}};
    // Sent back unchanged, of whatever JSON type it was, so the sender can match result and
    // command; left out if the command had none.
    if (!command.id.isUndefined())
        result.insert(QStringLiteral("id"), command.id);
    // Nothing was run in this case, so the reply is the parse error and `reply` is not looked at.
    if (command.code == 0) {
        result.insert(QStringLiteral("ok"), false);
        result.insert(QStringLiteral("reply"), QStringLiteral("ERROR: ") + command.error);
    } else {
        const QString text = QString::fromUtf8(reply);
        result.insert(QStringLiteral("request"), command.payload);
        // Success is read from the text: a reply that begins with "ERROR" or is exactly "NOT
        // ALLOWED" is a failure, anything else, even an empty reply, counts as ok.
        result.insert(QStringLiteral("ok"), !text.startsWith(QLatin1String("ERROR")) &&
                                                text != QLatin1String("NOT ALLOWED"));
        result.insert(QStringLiteral("reply"), text);
    }
    return QJsonDocument(result).toJson(QJsonDocument::Compact);
}
