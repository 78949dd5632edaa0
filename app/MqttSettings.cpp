/*
 * Maps an MqttConfig to the keys of its settings group and back. Loading starts from a default
 * MqttConfig and passes its members as fallbacks, so a missing key leaves the default in place;
 * the port is the exception, as its fallback depends on TLS. Both directions must use the same key
 * names, or a stored value isn't found again.
 */
#include "app/MqttSettings.h"

#include "app/AppSettings.h"

namespace {
QString key(const char* name)
{
    return QStringLiteral("mqtt/") + QLatin1String(name);
}
} // namespace

MqttConfig loadMqttConfig(const AppSettings& settings)
{
    MqttConfig c;
    auto text = [&](const char* name, const QString& fallback) {
        return settings.groupValue(key(name), fallback).toString();
    };
    auto flag = [&](const char* name, bool fallback) {
        return settings.groupValue(key(name), fallback).toBool();
    };
    // A number out of range isn't clamped: a port of 70000 gives the usual port, not 65535.
    auto number = [&](const char* name, int fallback, int lowest, int highest) {
        bool ok = false;
        const int value = settings.groupValue(key(name), fallback).toInt(&ok);
        return ok && value >= lowest && value <= highest ? value : fallback;
    };
    c.enabled = flag("enabled", c.enabled);
    c.host = text("host", c.host);
    c.tls = flag("tls", c.tls);
    // TLS has to be read before this line, because it decides the fallback. The range check keeps
    // the cast to 16 bits lossless.
    c.port = quint16(number("port", c.tls ? MqttConfig::TlsPort : MqttConfig::PlainPort, 1, 65535));
    c.caFile = text("cafile", c.caFile);
    c.verifyServerName = flag("verifyservername", c.verifyServerName);
    c.userName = text("user", c.userName);
    c.clientId = text("clientid", c.clientId);
    c.topicPrefix = text("topicprefix", c.topicPrefix);
    c.telemetryHz = number("telemetryhz", c.telemetryHz, 0, MqttConfig::MaxTelemetryHz);
    c.raceHz = number("racehz", c.raceHz, 0, MqttConfig::MaxTelemetryHz);
    // An INI value with commas reads as a list; one typed without them as a text.
    QStringList variables;
    // A missing key gives an empty list; a quoted "Speed,RPM" gives a list of one text, which the
    // inner split turns into two names.
    for (const QString& part : settings.groupValue(key("telemetryvars"), QVariant()).toStringList())
        for (const QString& name : part.split(QLatin1Char(','), Qt::SkipEmptyParts))
            if (!name.trimmed().isEmpty())
                variables.append(name.trimmed());
    // A list of nothing but blank entries counts as empty and keeps the defaults.
    if (!variables.isEmpty())
        c.telemetryVariables = variables;
    c.commandsAccepted = flag("commands", c.commandsAccepted);
    c.homeAssistantDiscovery = flag("homeassistant", c.homeAssistantDiscovery);
    return c;
}

// Doesn't sync; a caller that needs the values on disk at once calls AppSettings::sync()
// afterwards.
void storeMqttConfig(AppSettings& settings, const MqttConfig& c)
{
    settings.setGroupValue(key("enabled"), c.enabled);
    settings.setGroupValue(key("host"), c.host);
    settings.setGroupValue(key("port"), c.port);
    settings.setGroupValue(key("tls"), c.tls);
    settings.setGroupValue(key("cafile"), c.caFile);
    settings.setGroupValue(key("verifyservername"), c.verifyServerName);
    settings.setGroupValue(key("user"), c.userName);
    settings.setGroupValue(key("clientid"), c.clientId);
    settings.setGroupValue(key("topicprefix"), c.topicPrefix);
    settings.setGroupValue(key("telemetryhz"), c.telemetryHz);
    settings.setGroupValue(key("racehz"), c.raceHz);
    settings.setGroupValue(key("telemetryvars"), c.telemetryVariables);
    settings.setGroupValue(key("commands"), c.commandsAccepted);
    settings.setGroupValue(key("homeassistant"), c.homeAssistantDiscovery);
}
