/*
 * Turns a snapshot into the two JSON objects that replies carry, and an object into its text. The
 * number() overloads pick the conversion from the field's type, while flags and texts go into the
 * object directly. Nothing is cached here: each call builds a new object from the current fields,
 * so the snapshot must not change while one is being built.
 */
#include "feed/SimSnapshot.h"

#include <QJsonDocument>
#include <QJsonValue>

namespace {
// Floats are widened exactly, so the text shows the float's own value
// (0.1f gives 0.10000000149011612), not the decimal it was given with.
QJsonValue number(float value)
{
    return QJsonValue(static_cast<double>(value));
}
QJsonValue number(double value)
{
    // JSON has no form for NaN or infinity; Qt writes such a value as null.
    return QJsonValue(value);
}
QJsonValue number(std::int32_t value)
{
    return QJsonValue(static_cast<int>(value));
}
// One-byte fields keep their sign: a stored -1 is -1, not 255.
QJsonValue number(std::int8_t value)
{
    return QJsonValue(static_cast<int>(value));
}
} // namespace

QJsonObject SimSnapshot::telemetryJson() const
{
    QJsonObject object;
    // The object sorts its members by key, so the order of these inserts does not shape the reply.
    object.insert(QStringLiteral("AirDensity"), number(AirDensity));
    object.insert(QStringLiteral("AirPressure"), number(AirPressure));
    object.insert(QStringLiteral("AirTemp"), number(AirTemp));
    object.insert(QStringLiteral("DisplayUnits"), number(DisplayUnits));
    object.insert(QStringLiteral("FogLevel"), number(FogLevel));
    object.insert(QStringLiteral("FuelLevel"), number(FuelLevel));
    object.insert(QStringLiteral("FuelLevelPct"), number(FuelLevelPct));
    object.insert(QStringLiteral("FuelUsePerHour"), number(FuelUsePerHour));
    // Inserted without number(): a bool would be promoted to the integer overload and be sent as 0
    // or 1 instead of false or true.
    object.insert(QStringLiteral("IsOnTrack"), IsOnTrack);
    object.insert(QStringLiteral("IsReplayPlaying"), IsReplayPlaying);
    object.insert(QStringLiteral("PlayerCarClassPosition"), number(PlayerCarClassPosition));
    object.insert(QStringLiteral("PlayerCarIdx"), number(PlayerCarIdx));
    object.insert(QStringLiteral("PlayerCarPosition"), number(PlayerCarPosition));
    object.insert(QStringLiteral("RaceLaps"), number(RaceLaps));
    object.insert(QStringLiteral("RelativeHumidity"), number(RelativeHumidity));
    object.insert(QStringLiteral("SessionFlags"), number(SessionFlags));
    object.insert(QStringLiteral("SessionLapsRemain"), number(SessionLapsRemain));
    object.insert(QStringLiteral("SessionNum"), number(SessionNum));
    // The one key that differs from its variable's name.
    object.insert(QStringLiteral("SessionTimeSinceStarted"), number(SessionTime));
    object.insert(QStringLiteral("Skies"), number(Skies));
    object.insert(QStringLiteral("TrackTempCrew"), number(TrackTempCrew));
    object.insert(QStringLiteral("WeatherType"), number(WeatherType));
    object.insert(QStringLiteral("WindDir"), number(WindDir));
    object.insert(QStringLiteral("WindVel"), number(WindVel));
    return object;
}

QJsonObject SimSnapshot::sessionInfoJson() const
{
    QJsonObject object;
    // The dot is part of a flat key; there is no nested DI object.
    object.insert(QStringLiteral("DI.DriverCarFuelKgPerLtr"),
                  number(DriverInfo.DriverCarFuelKgPerLtr));
    object.insert(QStringLiteral("DI.DriverCarFuelMaxLtr"), number(DriverInfo.DriverCarFuelMaxLtr));
    object.insert(QStringLiteral("DI.DriverCarMaxFuelPct"), number(DriverInfo.DriverCarMaxFuelPct));
    // Unlimited laps go out as the plain number 32767, and unlimited time below as -1.
    object.insert(QStringLiteral("SI.SessionLaps"), number(SessionInfo.SessionLaps));
    // The number of the entry these values were read from, which can lag behind the telemetry
    // SessionNum: if that moves from 0 to 1 before entry 1 can be read, this stays 0.
    object.insert(QStringLiteral("SI.SessionNum"), number(SessionInfo.SessionNum));
    object.insert(QStringLiteral("SI.SessionTime"), number(SessionInfo.SessionTime));
    object.insert(QStringLiteral("SI.SessionType"), SessionInfo.SessionType);
    // Lower-case n: the key clients have always read.
    object.insert(QStringLiteral("WI.Trackname"), WeekendInfo.TrackName);
    return object;
}

QString jsonReplyText(const QJsonObject& object)
{
    // toJson() returns UTF-8, so it must be decoded as such to keep accented names intact.
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Indented));
}
