#pragma once

#include <QString>
#include <QStringList>

// What the MQTT bridge connects to and publishes, as the settings group
// `mqtt` holds it. A plain value; the password is not part of it (it lives
// in the credential store, see platform/SecretStore.h).
struct MqttConfig
{
    static constexpr quint16 PlainPort = 1883;
    static constexpr quint16 TlsPort = 8883;
    static constexpr int DefaultTelemetryHz = 10;
    static constexpr int MaxTelemetryHz = 60;
    static constexpr int DefaultRaceHz = 1;

    bool enabled = false;
    QString host = QStringLiteral("localhost");
    quint16 port = PlainPort;
    bool tls = false;
    QString caFile;           // empty: the system's trusted authorities
    bool verifyServerName = true;
    QString userName;         // empty: no user name and no password sent
    QString clientId;         // empty: made from the topic prefix
    QString topicPrefix;      // empty: defaultTopicPrefix()
    int telemetryHz = DefaultTelemetryHz;
    int raceHz = DefaultRaceHz;
    QStringList telemetryVariables = defaultTelemetryVariables();
    bool commandsAccepted = false;
    bool homeAssistantDiscovery = true;

    // The variables a dashboard shows.
    static QStringList defaultTelemetryVariables();
    // "vantor/<machine name>", with what a topic level cannot hold replaced.
    static QString defaultTopicPrefix();
    // The text with '+', '#', '/', NUL, spaces and control characters
    // replaced by '_'; empty stays empty.
    static QString topicSafe(const QString& level);

    // The prefix in use: the set one without slashes at its ends, or the default.
    QString prefix() const;
    QString effectiveClientId() const;
};

// Why a configuration cannot be used, one line; empty when it can.
QString mqttConfigProblem(const MqttConfig& config);
