/*
 * Reads and writes the program's settings through one QSettings object in INI format. The typed
 * accessors go through value() and setValue(), while groupValue() and setGroupValue() do the same
 * for keys built by the caller, and these four hold the mutex around a single QSettings call. The
 * mutex isn't recursive, so a method that holds it must not call another that locks. Numbers are
 * checked or narrowed on reading, since the file can be edited by hand.
 */
#include "app/AppSettings.h"

#include "app/AppLog.h"
#include "protocol/CommandCode.h"

#include <QSettings>
#include <QStandardPaths>
#include <QStringList>
#include <QVariant>

namespace {
constexpr quint16 DefaultPort = ports::DefaultTcp;
constexpr quint16 DefaultWebPort = ports::DefaultWeb;

// The part before the slash becomes the INI section, so main/ip is the key ip under [main].
// Changing a text here leaves values stored under the old one unread.
const char* const KeyAutostart = "main/autostartserver";
const char* const KeyIp = "main/ip";
const char* const KeyPort = "main/port";
const char* const KeyWebPort = "web/port";
const char* const KeyRaceFuelLaps = "race/fuelLaps";
const char* const KeyRaceFuelMargin = "race/fuelMarginLaps";
const char* const KeyWebEnabled = "web/enabled";
const char* const KeyNetInterface = "main/netinterface";
const char* const KeyWindowState = "main/windowstate";
const char* const KeyWindowGeometry = "main/windowgeometry";
const char* const KeyInputFrom = "main/inputfrom";
const char* const KeyIracingDocument = "paths/iracingdocument";
} // namespace

AppSettings::AppSettings(QObject* parent) : AppSettings(defaultFilePath(), parent) {}

// The parent owns the QSettings object, so it has to outlive the last call made here.
AppSettings::AppSettings(const QString& filePath, QObject* parent)
    : store(new QSettings(filePath, QSettings::IniFormat, parent))
{
    qCDebug(vantorApp) << "Expecting settings at" << store->fileName();
}

QString AppSettings::defaultFilePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) +
           QStringLiteral("/vantor.ini");
}

QString AppSettings::fileName() const
{
    const std::lock_guard<std::mutex> lock(mutex);
    return store->fileName();
}

// The result is built before the guard releases the mutex. The fallback comes back only when the
// key is missing, not when its value fails to convert.
QVariant AppSettings::value(const char* key, const QVariant& fallback) const
{
    const std::lock_guard<std::mutex> lock(mutex);
    return store->value(QLatin1String(key), fallback);
}

void AppSettings::setValue(const char* key, const QVariant& value)
{
    const std::lock_guard<std::mutex> lock(mutex);
    store->setValue(QLatin1String(key), value);
}

QVariant AppSettings::groupValue(const QString& key, const QVariant& fallback) const
{
    const std::lock_guard<std::mutex> lock(mutex);
    return store->value(key, fallback);
}

void AppSettings::setGroupValue(const QString& key, const QVariant& value)
{
    const std::lock_guard<std::mutex> lock(mutex);
    store->setValue(key, value);
}

// setValue() changes what QSettings holds in memory, which Qt writes out later on its own; this
// forces the write.
void AppSettings::sync()
{
    const std::lock_guard<std::mutex> lock(mutex);
    store->sync();
}

bool AppSettings::autostartServer() const
{
    return value(KeyAutostart, false).toBool();
}
void AppSettings::setAutostartServer(bool on)
{
    setValue(KeyAutostart, on);
}

QString AppSettings::ip() const
{
    return value(KeyIp, QString()).toString();
}
void AppSettings::setIp(const QString& ip)
{
    setValue(KeyIp, ip);
}

quint16 AppSettings::port() const
{
    // A stored text that is no number gives 0; larger numbers keep their low 16 bits.
    return static_cast<quint16>(value(KeyPort, DefaultPort).toUInt());
}
void AppSettings::setPort(quint16 port)
{
    setValue(KeyPort, static_cast<int>(port));
}

// A value outside the range isn't moved to the nearest end: 12 stays 12, but 0, 250 and a text all
// give 5.
int AppSettings::raceFuelLaps() const
{
    bool ok = false;
    const int laps = value(KeyRaceFuelLaps, 5).toInt(&ok);
    return ok && laps >= 1 && laps <= 100 ? laps : 5;
}

double AppSettings::raceFuelMarginLaps() const
{
    bool ok = false;
    const double laps = value(KeyRaceFuelMargin, 1.0).toDouble(&ok);
    // Zero is allowed here, and a NaN fails the comparisons and so gives 1.0.
    return ok && laps >= 0.0 && laps <= 100.0 ? laps : 1.0;
}

// Narrows as port() does: a stored 70000 becomes 70000 - 65536 = 4464.
quint16 AppSettings::webPort() const
{
    return static_cast<quint16>(value(KeyWebPort, DefaultWebPort).toUInt());
}
void AppSettings::setWebPort(quint16 port)
{
    setValue(KeyWebPort, static_cast<int>(port));
}

bool AppSettings::webEnabled() const
{
    return value(KeyWebEnabled, true).toBool();
}
void AppSettings::setWebEnabled(bool on)
{
    setValue(KeyWebEnabled, on);
}

QString AppSettings::netInterface() const
{
    return value(KeyNetInterface, QString()).toString();
}
void AppSettings::setNetInterface(const QString& entry)
{
    setValue(KeyNetInterface, entry);
}

QByteArray AppSettings::windowState() const
{
    return value(KeyWindowState, QByteArray()).toByteArray();
}
void AppSettings::setWindowState(const QByteArray& state)
{
    setValue(KeyWindowState, state);
}

QByteArray AppSettings::windowGeometry() const
{
    return value(KeyWindowGeometry, QByteArray()).toByteArray();
}
void AppSettings::setWindowGeometry(const QByteArray& geometry)
{
    setValue(KeyWindowGeometry, geometry);
}

QString AppSettings::inputFrom() const
{
    // Written by hand without quotes, a list is read by QSettings as a list.
    const QVariant stored = value(KeyInputFrom, QStringLiteral("any"));
    // The unquoted text a,b arrives as a list of two, for which toString() would give an empty
    // string, so the parts are joined again with the comma.
    if (stored.type() == QVariant::StringList)
        return stored.toStringList().join(QLatin1Char(','));
    return stored.toString();
}
void AppSettings::setInputFrom(const QString& text)
{
    setValue(KeyInputFrom, text);
}

// Zero, negatives, texts and numbers too large for an int all end at the fallback.
int AppSettings::positive(const char* key, int fallback) const
{
    bool ok = false;
    const int number = value(key, fallback).toInt(&ok);
    return ok && number > 0 ? number : fallback;
}

NetLimits AppSettings::netLimits() const
{
    // An untouched NetLimits supplies the fallbacks. Each key is read under its own lock, so a
    // write from another thread can fall between two of them.
    const NetLimits defaults;
    NetLimits limits;
    limits.tcp.total = positive("limits/tcpConnections", defaults.tcp.total);
    limits.tcp.perAddress = positive("limits/tcpPerAddress", defaults.tcp.perAddress);
    limits.web.total = positive("limits/webConnections", defaults.web.total);
    limits.web.perAddress = positive("limits/webPerAddress", defaults.web.perAddress);
    limits.webHeadsPerAddress = positive("limits/webHeadsPerAddress", defaults.webHeadsPerAddress);
    limits.clientNameLength = positive("limits/clientNameLength", defaults.clientNameLength);
    return limits;
}

QString AppSettings::iracingDocument() const
{
    return value(KeyIracingDocument, QString()).toString();
}
void AppSettings::setIracingDocument(const QString& folder)
{
    setValue(KeyIracingDocument, folder);
}
