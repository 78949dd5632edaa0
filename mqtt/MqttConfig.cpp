/*
 * Turns the stored MQTT settings into the values a connection uses and checks them before one is
 * started. An empty prefix or client id is filled in here on each call and not written back, so
 * the settings keep their empty text. The client id is built from prefix(), and
 * mqttConfigProblem() tests the same prefix().
 */
#include "mqtt/MqttConfig.h"

#include <QSysInfo>

QStringList MqttConfig::defaultTelemetryVariables()
{
    return {QStringLiteral("Speed"),          QStringLiteral("RPM"),
            QStringLiteral("Gear"),           QStringLiteral("Lap"),
            QStringLiteral("LapCompleted"),   QStringLiteral("PlayerCarPosition"),
            QStringLiteral("PlayerCarClassPosition"), QStringLiteral("LapCurrentLapTime"),
            QStringLiteral("LapLastLapTime"), QStringLiteral("LapBestLapTime"),
            QStringLiteral("FuelLevel"),      QStringLiteral("SessionFlags"),
            QStringLiteral("SessionTimeRemain"), QStringLiteral("SessionLapsRemainEx"),
            QStringLiteral("OnPitRoad"),      QStringLiteral("EngineWarnings")};
}

QString MqttConfig::topicSafe(const QString& level)
{
    // Replaced character by character, so the length stays and two names may become equal: "a b"
    // and "a/b" both give "a_b".
    QString safe = level;
    for (QChar& c : safe) {
        if (c == QLatin1Char('+') || c == QLatin1Char('#') || c == QLatin1Char('/') ||
            c.isSpace() || c.category() == QChar::Other_Control || c.unicode() == 0)
            c = QLatin1Char('_');
    }
    return safe;
}

QString MqttConfig::defaultTopicPrefix()
{
    QString machine = topicSafe(QSysInfo::machineHostName());
    if (machine.isEmpty())
        machine = QStringLiteral("pc");
    return QStringLiteral("vantor/") + machine;
}

QString MqttConfig::prefix() const
{
    // "/home/pc/" gives "home/pc"; a prefix of slashes alone ends up empty and takes the default.
    // Wildcards are left in, for mqttConfigProblem() to report.
    QString p = topicPrefix.trimmed();
    while (p.endsWith(QLatin1Char('/')))
        p.chop(1);
    while (p.startsWith(QLatin1Char('/')))
        p.remove(0, 1);
    return p.isEmpty() ? defaultTopicPrefix() : p;
}

QString MqttConfig::effectiveClientId() const
{
    if (!clientId.trimmed().isEmpty())
        return clientId.trimmed();
    // "vantor/pc" gives "vantor-vantor-pc". The cut at 64 leaves 57 characters of the prefix, so
    // prefixes that differ only after that share one id.
    QString id = QStringLiteral("vantor-") + prefix();
    id.replace(QLatin1Char('/'), QLatin1Char('-'));
    return id.left(64);
}

QString mqttConfigProblem(const MqttConfig& config)
{
    // The first problem found is returned.
    if (config.host.trimmed().isEmpty())
        return QStringLiteral("no broker host is set");
    if (config.port == 0)
        return QStringLiteral("the broker port is not a number from 1 to 65535");
    const QString prefix = config.prefix();
    if (prefix.contains(QLatin1Char('+')) || prefix.contains(QLatin1Char('#')))
        return QStringLiteral("the topic prefix \"%1\" holds a wildcard ('+' or '#')").arg(prefix);
    // Counted in UTF-8, as sent: 150 letters of two bytes each are 300 bytes and too long.
    if (prefix.toUtf8().size() > 200)
        return QStringLiteral("the topic prefix is longer than 200 bytes");
    if (config.telemetryHz < 0 || config.telemetryHz > MqttConfig::MaxTelemetryHz)
        return QStringLiteral("the telemetry rate is not from 0 to %1 Hz").arg(MqttConfig::MaxTelemetryHz);
    if (config.raceHz < 0 || config.raceHz > MqttConfig::MaxTelemetryHz)
        return QStringLiteral("the race rate is not from 0 to %1 Hz").arg(MqttConfig::MaxTelemetryHz);
    return {};
}
