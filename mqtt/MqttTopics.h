#pragma once

#include "protocol/Request.h"

#include <QByteArray>
#include <QJsonValue>
#include <QString>

#include <vector>

// The bridge's topics under one prefix, and the payloads that are not
// values of the feed: Home Assistant's discovery configs and commands.
struct MqttTopics
{
    explicit MqttTopics(const QString& prefix) : prefix(prefix) {}

    QString prefix;

    QString status() const { return prefix + QStringLiteral("/status"); }
    QString telemetry() const { return prefix + QStringLiteral("/telemetry"); }
    QString session() const { return prefix + QStringLiteral("/session"); }
    QString race() const { return prefix + QStringLiteral("/race"); }
    QString event(const QString& kind) const { return prefix + QStringLiteral("/events/") + kind; }
    QString pitCommand() const { return prefix + QStringLiteral("/cmd/pit"); }
    QString macroCommand() const { return prefix + QStringLiteral("/cmd/macro"); }
    QString commandResult() const { return prefix + QStringLiteral("/cmd/result"); }
};

// The status topic's payloads: plain words, as Home Assistant's availability
// topic expects them.
inline const char* const StatusOnline = "online";
inline const char* const StatusOffline = "offline";

// A retained config message for Home Assistant's MQTT discovery.
struct DiscoveryMessage
{
    QString topic;      // under homeassistant/
    QByteArray payload; // empty removes the entity
};

// The sensors (flag, gear, speed, fuel, position, session type, simulator
// running) for the car under the prefix; with remove, the empty messages
// that take them out of Home Assistant again.
std::vector<DiscoveryMessage> discoveryMessages(const MqttTopics& topics, const QString& clientId,
                                                bool remove = false);

// A command as the request core takes it: the TCP request's code and
// payload, or why the message is none.
struct MqttCommand
{
    int code = 0; // 0 when bad
    Request request; // what the request core is asked
    QString payload; // the request as 215 or 206 would carry it, for the result
    QString error;
    QString kind; // "pit" or "macro"
    QJsonValue id; // echoed in the result; undefined if none

    // The message published on PREFIX/cmd/<kind>: {"pit": "fuel", "value": 20}
    // or {"macro": 3}, each with an optional "id".
    static MqttCommand parse(const QString& kind, const QByteArray& message);
};

// The result published on PREFIX/cmd/result for a command and the request
// core's reply ("PIT OK", "Button ok", "NOT ALLOWED", "ERROR: ...").
QByteArray commandResult(const MqttCommand& command, const QByteArray& reply);
